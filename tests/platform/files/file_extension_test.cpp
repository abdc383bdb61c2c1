// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/files/file_enum.h"

using namespace murivex;

namespace {

// The text from the last dot of the last name, as it is; nothing for a dot in a folder's
// name only.
TEST(FileExtension, FromTheLastDotOfTheName) {
    struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/p/a.JPG", ".JPG"},
        {"/p/a.tar.gz", ".gz"},
        {"/p.d/a", ""},
        {"/p.d/", ""},
        {"/p/.hidden", ".hidden"},
        {"a.bmp", ".bmp"},
        {".jpg", ".jpg"},
        {"/p/a.", "."},
        {"", ""},
        {"noext", ""},
        {"/p/a.b/c.d", ".d"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileExtension(c.path), c.extension) << c.path;
}

}  // namespace
