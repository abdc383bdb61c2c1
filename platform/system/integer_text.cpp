// SPDX-License-Identifier: MIT
#include "platform/system/integer_text.h"

#include "platform/system/hex_digits.h"

namespace murivex {

std::size_t hexPrefixLength(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') return 1;
    // "0x" alone also gives 2; the empty rest is then refused by parseDigits.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return 2;
    return 0;
}

std::optional<std::uint64_t> parseDigits(std::string_view digits, int base, std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    const auto b = static_cast<std::uint64_t>(base);
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(digit);
        // Checked before multiplying, so value * b + d can neither pass the limit nor overflow.
        // With limit 255 in base 16, "100" stops at its third digit: 16 > 255 / 16 = 15. Where d
        // exceeds the limit the subtraction wraps, and the second test catches it.
        if (value > (limit - d) / b || d > limit) return std::nullopt;
        value = value * b + d;
    }
    return value;
}

}  // namespace murivex
