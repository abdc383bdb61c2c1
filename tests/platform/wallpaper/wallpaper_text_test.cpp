// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/wallpaper/kde.h"
#include "platform/wallpaper/path_backend.h"

using namespace murivex;

namespace {

// Checks the two encodings that carry a picture's path to other programs: a path to a file URI,
// and text to a JSON string literal.
TEST(WallpaperText, FileUriPercentEncodesEveryUnsafeByte) {
    EXPECT_EQ(fileUriFor("/home/u/a-b_c.d~/x.bmp"), "file:///home/u/a-b_c.d~/x.bmp");
    EXPECT_EQ(fileUriFor("/t/it's \"q\" $HOME\\%\n#?&;é"),
              "file:///t/it%27s%20%22q%22%20%24HOME%5C%25%0A%23%3F%26%3B%C3%A9");
    // 0xFF cannot occur in UTF-8, so going there and back shows that a path is treated as bytes,
    // not as text.
    std::string bytes = "/x/\xff\x01";
    EXPECT_EQ(wallpapertest::pathFromFileUri(fileUriFor(bytes)), bytes);
}

// Unlike the URI, the literal is text: a stray 0xFF becomes U+FFFD, the bytes EF BF BD.
TEST(WallpaperText, JsonStringLiteralEscapesForTheScript) {
    struct {
        std::string in, out;
    } cases[] = {
        {"file:///a/b.bmp", "\"file:///a/b.bmp\""},
        {"q\"uote\\back'single", "\"q\\\"uote\\\\back'single\""},
        {"nl\ncr\rtab\tbell\x07", "\"nl\\ncr\\rtab\\tbell\\u0007\""},
        {"\xE2\x80\xA8sep\xE2\x80\xA9", "\"\\u2028sep\\u2029\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"</script>", "\"</script>\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonStringLiteral(c.in), c.out) << c.in;
}

}  // namespace
