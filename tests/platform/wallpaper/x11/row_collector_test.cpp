// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <cstring>
#include <vector>

#include "platform/wallpaper/x11/row_collector.h"
#include "platform/wallpaper/x11/scale.h"
#include "platform/wallpaper/x11/screen.h"

using namespace murivex;

namespace {

// A picture that fills or stretches over one monitor covering the screen goes straight into
// the screen image as its rows are scaled: the image is byte for byte what composing the
// scaled picture gives, for pictures grown, shrunk and already the screen's size, in a
// 32-bit and a 16-bit format. Other placements, and layouts of several monitors, still
// give the pictures to compose.
TEST(X11RowCollector, WritesTheScreenImageAsItScalesExactlyAsComposingWould) {
    const auto formatOf = [](int bpp, int depth, int rBits, int gBits, int bBits) {
        PixelFormat f;
        f.bpp = bpp;
        f.depth = depth;
        f.pad = 32;
        for (int v = 0; v < 256; ++v) {
            const auto u = static_cast<std::uint32_t>(v);
            f.lut[0][v] = (u >> (8 - rBits)) << (gBits + bBits);
            f.lut[1][v] = (u >> (8 - gBits)) << bBits;
            f.lut[2][v] = u >> (8 - bBits);
        }
        return f;
    };
    struct Case {
        int w, h;
        PlacementMode mode;
        bool direct;
    };
    const ScreenLayout screen{40, 30, {{0, 0, 40, 30}}};
    const ScreenLayout twoMonitors{40, 30, {{0, 0, 20, 30}, {20, 0, 20, 30}}};
    for (const PixelFormat& f : {formatOf(32, 24, 8, 8, 8), formatOf(16, 16, 5, 6, 5)})
        for (const Case c :
             {Case{7, 5, PlacementMode::Fill, true}, Case{97, 61, PlacementMode::Fill, true},
              Case{40, 30, PlacementMode::Fill, true}, Case{50, 30, PlacementMode::Stretch, true},
              Case{50, 30, PlacementMode::Fit, false}})
            for (const ScreenLayout& layout : {screen, twoMonitors}) {
                SCOPED_TRACE(std::to_string(f.bpp) + " bits, " + std::to_string(c.w) + "x" +
                             std::to_string(c.h) + ", " + std::to_string(layout.monitors.size()) +
                             " monitors");
                const Placement placement{c.mode, 0x203040, true};
                // The third takes the same rows as a bitmap holds them, B, G, R.
                X11RowCollector direct(layout, placement, f), plain(layout, placement),
                    fromBgr(layout, placement, f);
                direct.begin(c.w, c.h);
                plain.begin(c.w, c.h);
                fromBgr.begin(c.w, c.h);
                std::vector<std::uint8_t> row(static_cast<std::size_t>(c.w) * 3), bgr(row.size());
                for (int y = 0; y < c.h; ++y) {
                    for (std::size_t i = 0; i < row.size(); ++i)
                        row[i] =
                            static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 13);
                    for (std::size_t i = 0; i < row.size(); i += 3)
                        bgr[i] = row[i + 2], bgr[i + 1] = row[i + 1], bgr[i + 2] = row[i];
                    direct.row(y, row.data());
                    plain.row(y, row.data());
                    fromBgr.rowBgr(y, bgr.data(), c.w);
                }
                direct.end(true);
                plain.end(true);
                fromBgr.end(true);
                std::vector<std::vector<std::uint8_t>> pictures, reference, bgrPictures;
                ScreenImage image, bgrImage;
                ASSERT_TRUE(direct.take(pictures, &image));
                ASSERT_TRUE(plain.take(reference));
                ASSERT_TRUE(fromBgr.take(bgrPictures, &bgrImage));
                EXPECT_EQ(bgrPictures, pictures);
                ASSERT_EQ(bgrImage.pixels != nullptr, image.pixels != nullptr);
                if (image.pixels) {
                    EXPECT_EQ(std::memcmp(bgrImage.pixels.get(), image.pixels.get(),
                                          image.stride * static_cast<std::size_t>(image.height)),
                              0);
                }
                const ScreenImage want = composeScreen(layout, reference, f, placement.color);
                const bool wentStraight = c.direct && layout.monitors.size() == 1;
                ASSERT_EQ(image.pixels != nullptr, wentStraight);
                if (!wentStraight) {
                    EXPECT_EQ(pictures, reference);
                    continue;
                }
                EXPECT_TRUE(pictures.empty());
                ASSERT_EQ(image.stride, want.stride);
                EXPECT_EQ(std::memcmp(image.pixels.get(), want.pixels.get(),
                                      want.stride * static_cast<std::size_t>(want.height)),
                          0);
            }
}

// Only a picture every row of which came, and whose decoder said it ended well, is taken:
// rows that stop short are dropped whether or not the decoder reported a failure.
TEST(X11RowCollector, TakesOnlyAPictureWhoseEveryRowCame) {
    const ScreenLayout layout{64, 48, {{0, 0, 64, 48}}};
    const std::vector<std::uint8_t> row(32 * 3, 0x7F);
    struct Case {
        int rows;
        bool ok, taken;
    } cases[] = {{0, true, false},   {10, true, false},  {23, true, false},
                 {10, false, false}, {24, false, false}, {24, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.ok ? " rows, ended well" : " rows, failed"));
        X11RowCollector collector(layout);
        collector.begin(32, 24);
        for (int y = 0; y < c.rows; ++y) collector.row(y, row.data());
        collector.end(c.ok);
        std::vector<std::vector<std::uint8_t>> pictures;
        EXPECT_EQ(collector.take(pictures), c.taken);
        EXPECT_EQ(pictures.size(), c.taken ? 1u : 0u);
    }
}

}  // namespace
