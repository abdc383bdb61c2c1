// SPDX-License-Identifier: MIT
#include "platform/files/text_encoding.h"

#include <cstdint>

namespace murivex {

namespace {

// Converts a text file between its stored bytes and the text the program edits. decodeText picks
// the encoding from the byte-order mark, drops the mark and, for UTF-16, turns code units into
// UTF-8 with unitAt and appendUtf8; without a mark the bytes pass through. encodeText takes the
// way back with readUtf8 and appendUnit and writes the mark again. The encoding and the odd last
// byte travel in DecodedText, so both must stay with an edited text.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool isHighSurrogate(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// UTF-8, extended to single surrogates (which UTF-16 files may hold).
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 for example: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits, 0x29, give 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point of the sequence at s[i] and its length; 0 when the bytes there are
// no well-formed sequence (single surrogates count as well-formed).
std::size_t readUtf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = b(0);
    std::size_t n;
    std::uint32_t value, min;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        n = 2, value = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, value = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, value = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are touched.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b(k) & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 yields 0, below 0x800. The upper limit matters
    // for lead 0xF4, which can reach past 0x10FFFF.
    if (value < min || value > 0x10FFFF) return 0;
    // An escaped byte written as UTF-8 would read back as the byte, not as itself.
    if (value >= 0xDC80 && value <= 0xDCFF) return 0;
    *cp = value;
    return n;
}

std::uint32_t unitAt(std::string_view s, std::size_t i, bool bigEndian) {
    const auto lo = static_cast<unsigned char>(s[i + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(s[i + (bigEndian ? 0 : 1)]);
    return static_cast<std::uint32_t>(hi << 8 | lo);
}

void appendUnit(std::string& out, std::uint32_t u, bool bigEndian) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
        out.push_back(hi);
        out.push_back(lo);
    } else {
        out.push_back(lo);
        out.push_back(hi);
    }
}

}  // namespace

DecodedText decodeText(std::string_view bytes) {
    DecodedText d;
    bool bigEndian = false;
    // substr shortens its result for input under three bytes, so an empty or tiny file matches no
    // mark it does not hold in full.
    if (bytes.substr(0, 3) == kUtf8Bom) {
        d.encoding = TextEncoding::Utf8Bom;
        d.text.assign(bytes.substr(3));
        return d;
    } else if (bytes.substr(0, 2) == kUtf16LeBom) {
        d.encoding = TextEncoding::Utf16Le;
    } else if (bytes.substr(0, 2) == kUtf16BeBom) {
        d.encoding = TextEncoding::Utf16Be;
        bigEndian = true;
    } else {
        d.text.assign(bytes);
        return d;
    }
    bytes.remove_prefix(2);
    // The last byte of an odd length is set aside, so the loop below can read whole two-byte
    // units.
    if (bytes.size() % 2) {
        d.oddByte.assign(bytes.substr(bytes.size() - 1));
        bytes.remove_suffix(1);
    }
    // The largest growth is a two-byte unit becoming three bytes; a surrogate pair stays at four.
    d.text.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t u = unitAt(bytes, i, bigEndian);
        // A high surrogate in the last unit has no partner to read and is encoded alone.
        if (isHighSurrogate(u) && i + 2 < bytes.size()) {
            const std::uint32_t next = unitAt(bytes, i + 2, bigEndian);
            if (isLowSurrogate(next)) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. The extra step
                // of 2 skips the low half.
                appendUtf8(d.text, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xDC80 && u <= 0xDCFF)
            d.text.push_back(static_cast<char>(u - 0xDC00));  // an escaped byte
        else
            appendUtf8(d.text, u);
    }
    return d;
}

std::string encodeText(const DecodedText& d) {
    switch (d.encoding) {
        case TextEncoding::Bytes:
            return d.text;
        case TextEncoding::Utf8Bom:
            return std::string(kUtf8Bom) + d.text;
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
            break;
    }
    const bool bigEndian = d.encoding == TextEncoding::Utf16Be;
    std::string out(bigEndian ? kUtf16BeBom : kUtf16LeBom);
    out.reserve(2 + d.text.size() * 2 + d.oddByte.size());
    const std::string_view s = d.text;
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = readUtf8(s, i, &cp);
        // A byte that starts no well-formed sequence goes out as a unit of its own, 0xFF as
        // 0xDCFF, and the scan moves on by just one byte so that the next gets its own try.
        if (n == 0) {
            appendUnit(out, 0xDC00 + static_cast<unsigned char>(s[i]), bigEndian);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // The pair for U+1F600: 0xF600 >> 10 is 0x3D, giving D83D, and the low ten bits,
            // 0x200, give DE00.
            appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), bigEndian);
            appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), bigEndian);
        } else {
            appendUnit(out, cp, bigEndian);
        }
        i += n;
    }
    // Goes last, where decodeText took it from; it is empty when the length was even.
    out += d.oddByte;
    return out;
}

}  // namespace murivex
