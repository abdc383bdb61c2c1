// SPDX-License-Identifier: MIT
// Which library a picture needs loaded before the sandbox closes; the loaders are in the
// formats' own files.
#include "decoder/loaded_formats.h"

#include <unistd.h>

#include <cstring>

#include "decoder/formats.h"
#include "decoder/svg_document.h"

namespace murivex::decoder {

LoadedFormat loadedFormatFor(int pictureFd) {
    std::uint8_t p[16] = {};
    const ssize_t n = ::pread(pictureFd, p, sizeof p, 0);
    if (n >= 2 && p[0] == 0xFF && p[1] == 0x0A) return LoadedFormat::jxl;
    if (n >= 12 && std::memcmp(p, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0) return LoadedFormat::jxl;
    if (n >= 12 && std::memcmp(p + 4, "ftyp", 4) == 0) return LoadedFormat::heif;
    if (isSvgFile(pictureFd)) return LoadedFormat::svg;
    return LoadedFormat::none;
}

bool startsAsJpeg(int pictureFd) {
    std::uint8_t p[2] = {};
    return ::pread(pictureFd, p, sizeof p, 0) == 2 && p[0] == 0xFF && p[1] == 0xD8;
}

bool formatUsesThreads(LoadedFormat format) {
    return format == LoadedFormat::heif || format == LoadedFormat::svg;
}

bool loadFormatLibrary(LoadedFormat format, std::string* why) {
    switch (format) {
        case LoadedFormat::heif:
            return loadHeifLibrary(why);
        case LoadedFormat::jxl:
            return loadJxlLibrary(why);
        case LoadedFormat::svg:
            return loadSvgLibraries(why);
        case LoadedFormat::none:
            break;
    }
    return true;
}

}  // namespace murivex::decoder
