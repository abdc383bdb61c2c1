// SPDX-License-Identifier: MIT
#include "platform/decode/picture_format.h"

#include <unistd.h>

#include <cstdint>

#include "decoder/sniff.h"
#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"

namespace murivex {

bool holdsPictureOnlyTheDecoderReads(const std::string& path) {
    const UniqueFd fd(openRegularFile(path));
    if (!fd) return false;
    std::uint8_t head[decoder::kSniffBytes];
    const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
    if (n <= 0) return false;
    switch (decoder::sniff(head, static_cast<std::size_t>(n))) {
        case decoder::Format::webp:
        case decoder::Format::tiff:
        case decoder::Format::svg:
        case decoder::Format::avif:
        case decoder::Format::heif:
        case decoder::Format::jxl:
            return true;
        case decoder::Format::unknown:
        case decoder::Format::jpeg:
        case decoder::Format::png:
        case decoder::Format::gif:
        case decoder::Format::bmp:
            break;
    }
    return false;
}

}  // namespace murivex
