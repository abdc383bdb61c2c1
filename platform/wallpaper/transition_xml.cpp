// SPDX-License-Identifier: MIT
#include "platform/wallpaper/transition_xml.h"

#include <cstdint>
#include <cstdio>

namespace murivex {
namespace {

// Writes a background XML document that fades from one picture to another and then holds the
// second, and reads that second picture back out of it. Paths go in through escaped() and come out
// through unescaped(), which reverse each other. xmlCanHoldPath() tells which paths survive that
// round trip; transitionXml() does not call it, so the check has to come before the write. Nothing
// is kept between calls.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One pass from left to right, so text already replaced is not looked at again: "&amp;lt;" comes
// back as "&lt;", not as "<". Each branch skips the entity's length less one, and the loop adds
// the last step.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
        } else if (text.compare(i, 4, "&lt;") == 0) {
            out += '<';
            i += 3;
        } else if (text.compare(i, 4, "&gt;") == 0) {
            out += '>';
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool xmlCanHoldPath(const std::string& path) {
    for (std::size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 && c != '\t' && c != '\n') return false;
        if (c == 0x7F) return false;
        // The lead byte's top bits tell how many continuation bytes follow: 110 one, 1110 two,
        // 11110 three. A stray continuation byte, or 0xF8 and above, gives -1.
        const int more = c < 0x80           ? 0
                         : (c >> 5) == 0x6  ? 1
                         : (c >> 4) == 0xE  ? 2
                         : (c >> 3) == 0x1E ? 3
                                            : -1;
        // 0xC0 and 0xC1 could only start an overlong form of an ASCII character. The length test
        // keeps a sequence cut off at the end from being read past it.
        if (more < 0 || (more == 1 && c < 0xC2) ||
            i + static_cast<std::size_t>(more) >= path.size())
            return false;
        // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07. E2 82 AC gives 0x2, then
        // 0x82, then 0x20AC.
        std::uint32_t code = more == 0 ? c : c & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(path[i + static_cast<std::size_t>(k)]);
            if ((d >> 6) != 0x2) return false;
            code = (code << 6) | (d & 0x3Fu);
        }
        // Refuses overlong forms, UTF-16 surrogates and codes beyond the last Unicode one.
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

std::string transitionXml(const std::string& from, const std::string& to, int ms,
                          std::time_t start) {
    std::tm t{};
    localtime_r(&start, &t);
    char head[256];
    std::snprintf(head, sizeof head,
                  "<background>\n"
                  "  <starttime>\n"
                  "    <year>%d</year>\n    <month>%d</month>\n    <day>%d</day>\n"
                  "    <hour>%d</hour>\n    <minute>%d</minute>\n    <second>%d</second>\n"
                  "  </starttime>\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    char duration[32];
    // The milliseconds need their leading zeros: 1050 ms is "1.050", where "1.50" would be half a
    // second too long by 450 ms.
    std::snprintf(duration, sizeof duration, "%d.%03d", ms / 1000, ms % 1000);
    return std::string(head) + "  <transition type=\"overlay\">\n    <duration>" + duration +
           "</duration>\n    <from>" + escaped(from) + "</from>\n    <to>" + escaped(to) +
           "</to>\n  </transition>\n  <static>\n    <duration>3155760000.0</duration>\n"
           "    <file>" +
           escaped(to) + "</file>\n  </static>\n</background>\n";
}

std::string transitionXmlTarget(const std::string& xml) {
    const std::string open = "<file>", close = "</file>";
    // A path cannot be mistaken for the tag, since its "<" was escaped when written.
    const std::size_t begin = xml.rfind(open);
    if (begin == std::string::npos) return {};
    const std::size_t end = xml.find(close, begin);
    if (end == std::string::npos) return {};
    return unescaped(xml.substr(begin + open.size(), end - begin - open.size()));
}

}  // namespace murivex
