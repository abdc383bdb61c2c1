// SPDX-License-Identifier: MIT
#include "platform/wallpaper/picture_rows.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/bitmap/bmp_stream.h"
#include "platform/files/read_file.h"
#include "platform/system/error.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/qt_images.h"

namespace murivex {
namespace {

bool startsAsBitmap(const std::string& path) {
    UniqueFd fd(openRegularFile(path));
    char magic[2] = {};
    return fd && ::pread(fd.get(), magic, 2, 0) == 2 && magic[0] == 'B' && magic[1] == 'M';
}

// Why a file the bitmap reader could not open is unreadable. Asked of the same opener
// (never a blocking open: the path may name a FIFO).
std::string unreadable(const std::string& path) {
    if (UniqueFd fd(openRegularFile(path)); !fd)
        return (errno == EINVAL ? "not a regular file: " : "cannot open ") + path + ": " +
               std::strerror(errno);
    return "cannot read " + path;
}

}  // namespace

std::string readPictureRows(const std::string& path, RowSink& sink, DecodeRequest decode) {
    switch (streamPlainBmp(path, sink)) {
        case BmpStreamResult::Done:
            return {};
        case BmpStreamResult::Unreadable:
            return unreadable(path);
        case BmpStreamResult::NotPlain:
            break;
    }
    if (startsAsBitmap(path)) return qtImages().readRows(path, sink);
    decode.picture = path;
    decode.bitmap.clear();
    decode.sink = &sink;
    try {
        decodePicture(decode);
    } catch (const PlatformError& e) {
        return "cannot read a picture in " + path + ": " + e.what();
    }
    return {};
}

}  // namespace murivex
