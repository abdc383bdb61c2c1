// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murivex {

// The pieces every reader of integer text here is made of; each reader decides which
// blanks, signs and ranges it takes.

// The length of a hexadecimal prefix at the start of `text`: 1 for "$", "x" or "X",
// 2 for "0x" or "0X", 0 when there is none.
std::size_t hexPrefixLength(std::string_view text);

// The value of `digits`, all of them, in base 10 or 16 (letters in either case).
// Nothing when `digits` is empty, holds any other character (a sign or a blank too),
// or stands for more than `limit`.
std::optional<std::uint64_t> parseDigits(std::string_view digits, int base, std::uint64_t limit);

}  // namespace murivex
