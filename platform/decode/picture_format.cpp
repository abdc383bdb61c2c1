// SPDX-License-Identifier: MIT
#include "platform/decode/picture_format.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "decoder/sniff.h"
#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

// A drawing is told as the decoder tells it: gzip (an svgz), or text whose first element,
// past the prolog, is <svg>. The prolog is read on as far as a long licence comment or
// document type takes it, within what the decoder reads of a drawing.
decoder::Format drawingOrUnknown(int fd, const std::uint8_t* head, ssize_t n) {
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B) return decoder::Format::svg;
    std::string text(reinterpret_cast<const char*>(head), static_cast<std::size_t>(n));
    for (;;) {
        switch (decoder::svgDocumentStart(text)) {
            case decoder::SvgStart::svg:
                return decoder::Format::svg;
            case decoder::SvgStart::other:
                return decoder::Format::unknown;
            case decoder::SvgStart::undecided:
                break;
        }
        if (text.size() >= decoder::kMaxSvgBytes) return decoder::Format::unknown;
        char more[1 << 16];
        const ssize_t got = ::pread(fd, more, sizeof more, static_cast<off_t>(text.size()));
        if (got <= 0) return decoder::Format::unknown;
        text.append(more, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool holdsPictureOnlyTheDecoderReads(const std::string& path) {
    const UniqueFd fd(openRegularFile(path));
    if (!fd) return false;
    std::uint8_t head[decoder::kSniffBytes];
    const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
    if (n <= 0) return false;
    decoder::Format format = decoder::sniff(head, static_cast<std::size_t>(n));
    if (format == decoder::Format::unknown) format = drawingOrUnknown(fd.get(), head, n);
    switch (format) {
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
