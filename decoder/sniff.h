// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// How the decoder tells a picture's format by its first bytes, and a drawing by its first
// element. The program asks the same
// reading before it hands a desktop a picture the desktop may not read, so this header
// depends on nothing but the standard library.
namespace murivex::decoder {

enum class SvgStart { svg, other, undecided };

enum class Format { unknown, jpeg, png, webp, gif, tiff, svg, avif, heif, jxl, bmp };

// How many of the first bytes sniff() is given (fewer for a shorter file).
inline constexpr std::size_t kSniffBytes = 512;
// The most SVG text a drawing may have, unpacked (svgz) or not: also how far its prolog
// is read to find its first element.
inline constexpr std::size_t kMaxSvgBytes = 16u << 20;

inline Format sniff(const std::uint8_t* p, std::size_t n) {
    auto starts = [&](std::string_view s, std::size_t at = 0) {
        return n >= at + s.size() && std::memcmp(p + at, s.data(), s.size()) == 0;
    };
    if (starts("\xFF\xD8\xFF")) return Format::jpeg;
    if (starts("\x89PNG\r\n\x1A\n")) return Format::png;
    if (starts("RIFF") && starts("WEBP", 8)) return Format::webp;
    if (starts("GIF87a") || starts("GIF89a")) return Format::gif;
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return Format::tiff;
    if (starts("\xFF\x0A") || starts(std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12)))
        return Format::jxl;
    if (starts("ftyp", 4)) {
        if (starts("avif", 8) || starts("avis", 8)) return Format::avif;
        return Format::heif;
    }
    if (starts("BM")) return Format::bmp;
    return Format::unknown;  // a drawing is told by its first element: svgDocumentStart()
}

namespace svg_prolog {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

inline constexpr std::size_t kEnd = std::string_view::npos;

// Past `close` from `at`, or kEnd.
inline std::size_t past(std::string_view text, std::size_t at, std::string_view close) {
    const std::size_t found = text.find(close, at);
    return found == kEnd ? kEnd : found + close.size();
}

// Past a document type declaration starting at `at` (at "<!DOCTYPE"): its quoted
// identifiers, its internal subset (declarations with quoted values, comments,
// processing instructions), up to its closing '>'. kEnd when the text ends first.
inline std::size_t pastDoctype(std::string_view text, std::size_t at) {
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

}  // namespace svg_prolog

// Whether XML text is an SVG document: its first element, after the prolog (a byte-order
// mark, the XML declaration, processing instructions, comments, a document type with an
// internal subset, white space), is <svg> (or <prefix:svg>). Undecided when the text ends
// inside the prolog.
inline SvgStart svgDocumentStart(std::string_view text) {
    using namespace svg_prolog;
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

}  // namespace murivex::decoder
