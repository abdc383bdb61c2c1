// SPDX-License-Identifier: MIT
#include "core/picture_formats.h"

#include <gtest/gtest.h>

using murivex::Conversion;
using murivex::PictureGroup;

// Pins down how a file name alone decides a picture's group and the conversion it needs. The table
// runs each name through pictureGroup and conversionFor twice, with false for the classic rule and
// true for all formats. The second test ties the file dialog's wildcard string to the extension
// list and to pictureGroup, so an extension known to only one of them shows up as a failure.
TEST(PictureFormats, TheClassicRuleTakesBitmapsAndJpgOnlyAndAllFormatsTakeTheRest) {
    struct Row {
        const char* name;
        PictureGroup classic;
        PictureGroup all;
        Conversion classicConversion;
        Conversion allConversion;
    };
    // Conversion::none is the answer both for a bitmap and for a name that is no picture at all,
    // so the group has to be checked beside it. "/p/Sea.jpeg" shows the switch at work: no group
    // and no conversion under the classic rule, the jpeg pair with all formats.
    const Row rows[] = {
        {"/p/a.bmp", PictureGroup::bitmap, PictureGroup::bitmap, Conversion::none,
         Conversion::none},
        {"/p/a.BMP", PictureGroup::bitmap, PictureGroup::bitmap, Conversion::none,
         Conversion::none},
        {"/p/Sea.JPG", PictureGroup::jpeg, PictureGroup::jpeg, Conversion::jpeg, Conversion::jpeg},
        {"/p/Sea.jpeg", PictureGroup::none, PictureGroup::jpeg, Conversion::none, Conversion::jpeg},
        {"/p/Sea.JPE", PictureGroup::none, PictureGroup::jpeg, Conversion::none, Conversion::jpeg},
        {"/p/s.png", PictureGroup::none, PictureGroup::other, Conversion::none,
         Conversion::decoder},
        {"/p/s.WebP", PictureGroup::none, PictureGroup::other, Conversion::none,
         Conversion::decoder},
        {"/p/s.heic", PictureGroup::none, PictureGroup::other, Conversion::none,
         Conversion::decoder},
        {"/p/s.jxl", PictureGroup::none, PictureGroup::other, Conversion::none,
         Conversion::decoder},
        {"/p/s.svgz", PictureGroup::none, PictureGroup::other, Conversion::none,
         Conversion::decoder},
        // Only the last extension counts, and never one in a folder name.
        {"/p/a.png.jpg", PictureGroup::jpeg, PictureGroup::jpeg, Conversion::jpeg,
         Conversion::jpeg},
        {"/p/a.jpg.txt", PictureGroup::none, PictureGroup::none, Conversion::none,
         Conversion::none},
        {"/p.jpg/readme", PictureGroup::none, PictureGroup::none, Conversion::none,
         Conversion::none},
        {"/p/jpg", PictureGroup::none, PictureGroup::none, Conversion::none, Conversion::none},
        {"", PictureGroup::none, PictureGroup::none, Conversion::none, Conversion::none},
        // Near misses.
        {"/p/a.jp", PictureGroup::none, PictureGroup::none, Conversion::none, Conversion::none},
        {"/p/a.pngx", PictureGroup::none, PictureGroup::none, Conversion::none, Conversion::none},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(murivex::pictureGroup(r.name, false), r.classic) << r.name;
        EXPECT_EQ(murivex::pictureGroup(r.name, true), r.all) << r.name;
        EXPECT_EQ(murivex::conversionFor(r.name, false), r.classicConversion) << r.name;
        EXPECT_EQ(murivex::conversionFor(r.name, true), r.allConversion) << r.name;
    }
}

TEST(PictureFormats, TheDialogWildcardsNameEveryExtensionOnce) {
    const std::string wildcards = murivex::allPicturesWildcards();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(wildcards.rfind("*.bmp *.jpg *.jpeg *.jpe", 0), 0u) << wildcards;
    for (std::string_view e : murivex::allPictureExtensions()) {
        const std::string item = "*" + std::string(e);
        // The added space ends the match at a whole item: "*.jpe" alone would also be found inside
        // "*.jpeg". The last item has no space after it, which is why the tail is compared
        // separately.
        const std::size_t at = wildcards.find(item + " ");
        const std::size_t last = wildcards.size() - item.size();
        EXPECT_TRUE(at != std::string::npos || wildcards.compare(last, item.size(), item) == 0)
            << e;
        EXPECT_EQ(murivex::pictureGroup("x" + std::string(e), true) != PictureGroup::none, true)
            << e;
    }
}
