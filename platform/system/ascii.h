// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace murivex {

// Case folding of the ASCII letters only, whatever the locale: every other byte
// (including those of UTF-8 sequences and of names that are not UTF-8) stays as it is.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters in lower case.
inline std::string asciiLowered(std::string text) {
    for (char& c : text) c = asciiLower(c);
    return text;
}

// True when the two texts differ at most in the case of ASCII letters.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace murivex
