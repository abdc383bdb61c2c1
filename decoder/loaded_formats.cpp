// SPDX-License-Identifier: MIT
// Which library a picture needs loaded before the sandbox closes, told by the same reading
// of its content as decodePicture() makes; the loaders are in the formats' own files.
#include "decoder/loaded_formats.h"

#include <unistd.h>

#include "decoder/formats.h"

namespace murivex::decoder {

LoadedFormat loadedFormatFor(int pictureFd) {
    switch (contentFormat(pictureFd)) {
        case Format::heif:
        case Format::avif:
            return LoadedFormat::heif;
        case Format::jxl:
            return LoadedFormat::jxl;
        case Format::svg:
            return LoadedFormat::svg;
        default:
            return LoadedFormat::none;
    }
}

bool startsAsJpeg(int pictureFd) {
    std::uint8_t p[2] = {};
    return ::pread(pictureFd, p, sizeof p, 0) == 2 && p[0] == 0xFF && p[1] == 0xD8;
}

// main() passes the answer on to enterSandbox(). JPEG XL is left out because decodeJxl() sets no
// parallel runner.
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
