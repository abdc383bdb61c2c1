// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// How the decoder tells a picture's format by its first bytes. The program asks the same
// reading before it hands a desktop a picture the desktop may not read, so this header
// depends on nothing but the standard library.
namespace murivex::decoder {

enum class Format { unknown, jpeg, png, webp, gif, tiff, svg, avif, heif, jxl, bmp };

// How many of the first bytes sniff() is given (fewer for a shorter file).
inline constexpr std::size_t kSniffBytes = 512;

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
    // A drawing: XML text that names an <svg> element near its start, or gzip (svgz).
    if (starts("\x1F\x8B")) return Format::svg;
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    if (text.find("<svg") != std::string_view::npos) return Format::svg;
    return Format::unknown;
}

}  // namespace murivex::decoder
