// SPDX-License-Identifier: MIT
#include "decoder/svg_document.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "decoder/decode.h"
#include "decoder/protocol.h"

namespace murivex::decoder {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

constexpr std::size_t kEnd = std::string_view::npos;

// Past `close` from `at`, or kEnd.
std::size_t past(std::string_view text, std::size_t at, std::string_view close) {
    const std::size_t found = text.find(close, at);
    return found == kEnd ? kEnd : found + close.size();
}

// Past a document type declaration starting at `at` (at "<!DOCTYPE"): its quoted
// identifiers, its internal subset (declarations with quoted values, comments,
// processing instructions), up to its closing '>'. kEnd when the text ends first.
std::size_t pastDoctype(std::string_view text, std::size_t at) {
    bool subset = false;
    for (std::size_t i = at + 9; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close == kEnd) return kEnd;
            i = close + 1;
        } else if (subset && startsWith(text, i, "<!--")) {
            i = past(text, i + 4, "-->");
            if (i == kEnd) return kEnd;
        } else if (subset && startsWith(text, i, "<?")) {
            i = past(text, i + 2, "?>");
            if (i == kEnd) return kEnd;
        } else if (c == '[' && !subset) {
            subset = true;
            ++i;
        } else if (c == ']' && subset) {
            subset = false;
            ++i;
        } else if (c == '>' && !subset) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return kEnd;
}

}  // namespace

SvgStart svgDocumentStart(std::string_view text) {
    std::size_t i = startsWith(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size()) return SvgStart::undecided;
        if (text[i] != '<') return SvgStart::other;
        // Cut within "<!--" or "<!DOCTYPE": read on.
        if (std::string_view("<!DOCTYPE").starts_with(text.substr(i)) ||
            std::string_view("<!--").starts_with(text.substr(i)))
            return SvgStart::undecided;
        if (startsWith(text, i, "<?")) {
            i = past(text, i + 2, "?>");
        } else if (startsWith(text, i, "<!--")) {
            i = past(text, i + 4, "-->");
        } else if (startsWith(text, i, "<!DOCTYPE")) {
            i = pastDoctype(text, i);
        } else if (startsWith(text, i, "<!")) {
            return SvgStart::other;  // CDATA or a declaration outside the document type
        } else {
            // The first element: its name ends at white space, '>' or '/'.
            std::size_t end = i + 1;
            while (end < text.size() && !isSpace(text[end]) && text[end] != '>' && text[end] != '/')
                ++end;
            if (end >= text.size()) return SvgStart::undecided;
            std::string_view name = text.substr(i + 1, end - i - 1);
            if (const std::size_t colon = name.rfind(':'); colon != kEnd)
                name.remove_prefix(colon + 1);
            return name == "svg" ? SvgStart::svg : SvgStart::other;
        }
        if (i == kEnd) return SvgStart::undecided;
    }
}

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
