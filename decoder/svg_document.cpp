// SPDX-License-Identifier: MIT
#include "decoder/svg_document.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "decoder/decode.h"
#include "decoder/protocol.h"

namespace murivex::decoder {

bool isSvgFile(int pictureFd) {
    std::string text(4096, '\0');
    std::size_t have = 0;
    for (;;) {
        const ssize_t n =
            ::pread(pictureFd, text.data() + have, text.size() - have, static_cast<off_t>(have));
        if (n < 0) return false;
        have += static_cast<std::size_t>(n);
        if (have >= 2 && std::uint8_t(text[0]) == 0x1F && std::uint8_t(text[1]) == 0x8B)
            return true;
        const SvgStart start = svgDocumentStart(std::string_view(text.data(), have));
        if (start != SvgStart::undecided) return start == SvgStart::svg;
        // A long prolog (a licence in a comment, a document type with many entities):
        // read on, in ever larger steps, as far as a drawing may go.
        if (n == 0 || have >= kMaxSvgBytes) return false;
        if (have == text.size()) text.resize(std::min(text.size() * 4, kMaxSvgBytes));
    }
}

bool startsAsGzip(const std::vector<std::uint8_t>& data) {
    return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

std::vector<std::uint8_t> unpackSvg(const std::vector<std::uint8_t>& packed) {
    z_stream z{};
    // 16 + the largest window: a gzip header and trailer, checked.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw DecodeError{kErrorMemory, {}};
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } endIt{&z};
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    // One byte beyond the limit tells a text that is longer from one that is as long.
    std::vector<std::uint8_t> text(64u << 10);
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (text.size() > kMaxSvgBytes)
                throw DecodeError{kErrorTooLarge, "an svgz file unpacking to more than " +
                                                      std::to_string(kMaxSvgBytes >> 20) +
                                                      " MiB of SVG"};
            text.resize(std::min(text.size() * 2, kMaxSvgBytes + 1));
        }
        z.next_out = text.data() + have;
        z.avail_out = static_cast<uInt>(text.size() - have);
        const int rc = inflate(&z, Z_NO_FLUSH);
        have = text.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            throw DecodeError{kErrorDamaged, "the svgz file ends early"};
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw DecodeError{kErrorDamaged,
                              std::string("the svgz file cannot be unpacked: ") +
                                  (z.msg ? z.msg : "zlib error " + std::to_string(rc))};
    }
    if (have > kMaxSvgBytes)
        throw DecodeError{kErrorTooLarge, "an svgz file unpacking to more than " +
                                              std::to_string(kMaxSvgBytes >> 20) + " MiB of SVG"};
    text.resize(have);
    return text;
}

}  // namespace murivex::decoder
