// SPDX-License-Identifier: MIT
#pragma once

namespace murivex {

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal digit of a value from 0 to 15, in lower case or upper case.
constexpr char hexDigitChar(unsigned value, bool upperCase = false) {
    return (upperCase ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}

}  // namespace murivex
