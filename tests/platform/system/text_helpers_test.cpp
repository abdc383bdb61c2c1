// SPDX-License-Identifier: MIT
// The small text helpers every layer shares: ASCII case folding, integer digits and
// the parts of a path.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system/ascii.h"
#include "platform/system/integer_text.h"
#include "platform/system/paths.h"

namespace {

using murivex::asciiLowered;
using murivex::asciiUpper;
using murivex::equalsIgnoringAsciiCase;

TEST(Ascii, FoldsTheAsciiLettersAndNoOtherByte) {
    // The four bytes @[`{ border the letter ranges, so a fold whose range is one too wide at
    // either end would change one of them: 'A' - 1 is '@' and 'Z' + 1 is '['.
    EXPECT_EQ(asciiLowered("MURIVEX.EXE @[`{ Az"), "murivex.exe @[`{ az");
    // The bytes either side of the letters, and those of UTF-8 and Latin-1 letters.
    for (const char c : {'@', '[', '`', '{', '\xC9', '\xE9', '\xD0', '\x9F'}) {
        // The byte is widened through unsigned char so that a failure on '\xC9' prints 201; a
        // signed char would print -55.
        EXPECT_EQ(murivex::asciiLower(c), c) << int(static_cast<unsigned char>(c));
        EXPECT_EQ(asciiUpper(c), c) << int(static_cast<unsigned char>(c));
    }
    // Each Cyrillic capital is two UTF-8 bytes of 0x80 or above, so only the JPG part folds.
    EXPECT_EQ(asciiLowered("ФОТО.JPG"), "ФОТО.jpg");
    EXPECT_TRUE(equalsIgnoringAsciiCase("Section", "sECTION"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("ФОТО", "фото"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("ab", "abc"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));  // 0x40 and 0x60: not a letter pair
}

// The length counts the marker alone, whether or not digits follow: "0x" gives 2. A sign in front
// hides the marker, so "-$1" gives 0.
TEST(IntegerText, HexPrefixes) {
    const struct {
        const char* text;
        std::size_t length;
    } cases[] = {{"$1F", 1}, {"x1F", 1}, {"X1F", 1}, {"0x1F", 2}, {"0X1F", 2},
                 {"0", 0},   {"0x", 2},  {"01", 0},  {"", 0},     {"-$1", 0}};
    for (const auto& c : cases) EXPECT_EQ(murivex::hexPrefixLength(c.text), c.length) << c.text;
}

// The limit is inclusive and the whole text must be digits of the base. Signs, blanks and an empty
// text give no value, while leading zeros don't count towards overflow.
TEST(IntegerText, DigitsUpToTheLimitAndNothingElse) {
    // The same digits 2147483648 fail against kIntMax and pass against kIntMax + 1, so the bound
    // comes from the argument. The 18446744073709551616 row is one past what 64 bits hold and must
    // not wrap round to 0.
    constexpr std::uint64_t kIntMax = 2147483647;
    const struct {
        const char* digits;
        int base;
        std::uint64_t limit;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 10, kIntMax, 0},
        {"2147483647", 10, kIntMax, kIntMax},
        {"2147483648", 10, kIntMax, std::nullopt},
        {"2147483648", 10, kIntMax + 1, kIntMax + 1},
        {"00000000002147483647", 10, kIntMax, kIntMax},
        {"FFFFFFFF", 16, UINT32_MAX, UINT32_MAX},
        {"ffffffff", 16, UINT32_MAX, UINT32_MAX},
        {"100000000", 16, UINT32_MAX, std::nullopt},
        {"18446744073709551615", 10, UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", 10, UINT64_MAX, std::nullopt},
        {"", 10, kIntMax, std::nullopt},
        {"1a", 10, kIntMax, std::nullopt},
        {"+1", 10, kIntMax, std::nullopt},
        {"-1", 10, kIntMax, std::nullopt},
        {" 1", 10, kIntMax, std::nullopt},
        {"1 ", 10, kIntMax, std::nullopt},
        {"g", 16, kIntMax, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(murivex::parseDigits(c.digits, c.base, c.limit), c.value)
            << c.digits << " base " << c.base;
}

// A path ending in a slash has an empty name, and one without a slash lies in ".".
TEST(PathParts, FolderNameAndJoin) {
    const struct {
        std::string path, folder, name;
    } cases[] = {
        {"/home/u/a.bmp", "/home/u", "a.bmp"},
        {"/a.bmp", "/", "a.bmp"},
        {"a.bmp", ".", "a.bmp"},
        {"", ".", ""},
        {"/home/u/", "/home/u", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(murivex::parentFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(murivex::fileNameOf(c.path), c.name) << c.path;
    }
    // The root already ends in a slash, so joining must not give "//murivex".
    EXPECT_EQ(murivex::pathIn("/", "murivex"), "/murivex");
    EXPECT_EQ(murivex::pathIn("/srv/data", "murivex"), "/srv/data/murivex");
}

}  // namespace
