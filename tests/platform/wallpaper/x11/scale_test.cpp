// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <cstring>
#include <vector>

#include "platform/wallpaper/x11/scale.h"

using namespace murivex;

namespace {

TEST(FillScaler, CropRectangles) {
    struct {
        int w, h, dw, dh;
        PixelRect crop;
    } cases[] = {
        {400, 100, 640, 480, {133, 0, 133, 100}},
        {100, 400, 640, 480, {0, 162, 100, 75}},
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {6000, 4000, 1920, 1080, {0, 312, 6000, 3375}},
        {1, 1, 1920, 1080, {0, 0, 1, 1}},
        {3, 1000, 1920, 1080, {0, 499, 3, 2}},
    };
    for (auto& c : cases) EXPECT_EQ(fillCrop(c.w, c.h, c.dw, c.dh), c.crop) << c.w << "x" << c.h;
}

TEST(FillScaler, GrowingInterpolatesAsQtsSmoothScaling) {
    // Smaller than the area both ways (an icon on a screen, a picture a few pixels too
    // small): the cropped part grows as QImage's smooth scaling grows it. Qt rounds down
    // after each of its 8-bit steps where this rounds once at the end, so single values
    // differ by a few steps; a pixel out of place would differ on average by far more on
    // these random pixels.
    struct {
        int w, h, dw, dh;
    } cases[] = {{4, 4, 1920, 1080}, {7, 5, 64, 40}, {3, 2, 300, 200},
                 {1, 1, 50, 30},     {2, 9, 33, 17}, {1910, 1075, 1920, 1080}};
    QRandomGenerator rng(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        QImage src(c.w, c.h, QImage::Format_RGB888);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * 3; ++x)
                src.scanLine(y)[x] = static_cast<uchar>(rng.bounded(256));
        FillScaler s(c.w, c.h, c.dw, c.dh);
        for (int y = 0; y < c.h; ++y) s.rowRgb(y, src.constScanLine(y));
        const std::vector<uint8_t> out = s.finish();
        ASSERT_EQ(out.size(), static_cast<size_t>(c.dw) * static_cast<size_t>(c.dh) * 3);

        const PixelRect crop = fillCrop(c.w, c.h, c.dw, c.dh);
        const QImage expected =
            src.copy(crop.x, crop.y, crop.w, crop.h)
                .scaled(c.dw, c.dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB888);
        int worst = 0;
        double total = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw * 3; ++x) {
                const int d = std::abs(int(out[static_cast<size_t>(y * c.dw * 3 + x)]) -
                                       int(expected.constScanLine(y)[x]));
                worst = std::max(worst, d);
                total += d;
            }
        EXPECT_LE(worst, 6);
        EXPECT_LE(total / (3.0 * c.dw * c.dh), 1.5);
    }
}

TEST(FillScaler, ShrinkingAveragesEverySourcePixel) {
    // 4x4 to 2x2: each target pixel is the mean of a 2x2 block.
    const uint8_t v[4][4] = {
        {0, 10, 20, 30}, {40, 50, 60, 70}, {80, 90, 100, 110}, {120, 130, 140, 255}};
    FillScaler s(4, 4, 2, 2);
    for (int y = 0; y < 4; ++y) {
        uint8_t row[12];
        for (int x = 0; x < 4; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v[y][x];
        s.rowRgb(y, row);
    }
    auto out = s.finish();
    ASSERT_EQ(out.size(), 12u);
    // (0+10+40+50)/4, (20+30+60+70)/4, (80+90+120+130)/4, (100+110+140+255)/4 = 151.25
    const int expect[4] = {25, 45, 105, 151};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[static_cast<size_t>(3 * i + c)], expect[i]) << i;
}

// Shrinking gives each target pixel the mean of its box, rounded as the scaler's float
// arithmetic rounds it, whatever way the sums are made: boxes of one to six columns (or
// one more), wider boxes, boxes too large for 32-bit lanes (a huge picture on a tiny monitor), a
// fill crop, white that must not wrap, XRGB rows, and a picture cut short, whose boxes without rows
// are black.
TEST(FillScaler, ShrinkingGivesEveryBoxsMeanOnEveryPath) {
    struct Case {
        int w, h, dw, dh;
        bool stretch, xrgb;
        int fed;  // rows fed; the others never come
        bool white = false;
    };
    bool white = false;
    const auto value = [&white](int x, int y, int k) {
        return white || y % 5 == 0 ? uint8_t(255) : uint8_t((x * 37 + y * 11 + k * 71) ^ (x * y));
    };
    const auto boxBounds = [](int from, int to) {
        std::vector<int> b;
        for (int i = 0; i <= to; ++i) b.push_back(int(static_cast<long long>(i) * from / to));
        return b;
    };
    for (const Case c :
         {Case{4, 4, 2, 2, true, false, 4}, Case{3001, 1999, 1366, 768, false, false, 1999},
          Case{3001, 1999, 1366, 768, false, true, 1999},
          Case{1923, 1081, 1920, 1080, true, false, 1081},
          Case{700, 400, 200, 100, true, false, 400}, Case{1280, 720, 256, 144, true, true, 720},
          Case{600, 300, 100, 50, true, false, 300},
          Case{4100, 2100, 1, 1, true, false, 2100, true}, Case{4100, 2100, 3, 2, true, true, 2100},
          Case{1000, 900, 97, 45, true, false, 500}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        white = c.white;
        const PixelRect crop =
            c.stretch ? PixelRect{0, 0, c.w, c.h} : fillCrop(c.w, c.h, c.dw, c.dh);
        FillScaler s(c.w, c.h, c.dw, c.dh, crop);
        std::vector<uint8_t> row(static_cast<size_t>(c.w) * 3);
        std::vector<uint32_t> packed(static_cast<size_t>(c.w));
        for (int y = 0; y < c.fed; ++y) {
            for (int x = 0; x < c.w; ++x) {
                for (int k = 0; k < 3; ++k) row[3 * size_t(x) + size_t(k)] = value(x, y, k);
                packed[size_t(x)] = 0xFF000000u | uint32_t(value(x, y, 0)) << 16 |
                                    uint32_t(value(x, y, 1)) << 8 | value(x, y, 2);
            }
            if (c.xrgb)
                s.rowXrgb(y, packed.data());
            else
                s.rowRgb(y, row.data());
        }
        const std::vector<uint8_t> got = s.finish();
        const std::vector<int> cols = boxBounds(crop.w, c.dw), rows = boxBounds(crop.h, c.dh);
        std::vector<uint8_t> want;
        for (int j = 0; j < c.dh; ++j)
            for (int i = 0; i < c.dw; ++i)
                for (int k = 0; k < 3; ++k) {
                    long long sum = 0;
                    for (int y = rows[size_t(j)]; y < rows[size_t(j) + 1]; ++y)
                        for (int x = cols[size_t(i)]; x < cols[size_t(i) + 1]; ++x)
                            if (crop.y + y < c.fed) sum += value(crop.x + x, crop.y + y, k);
                    const float scale = 1.0f / float(cols[size_t(i) + 1] - cols[size_t(i)]) *
                                        (1.0f / float(rows[size_t(j) + 1] - rows[size_t(j)]));
                    const float v = float(sum) * scale + 0.5f;
                    want.push_back(v >= 255.0f ? 255 : uint8_t(v));
                }
        ASSERT_EQ(got.size(), want.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
        EXPECT_EQ(wrong, 0u) << "of " << got.size();
    }
}

// A picture whose fill crop is already the target's size is copied as it is, from RGB
// and from XRGB rows alike: the crop's pixels, exactly, in their places.
TEST(FillScaler, AtTheTargetsSizeThePixelsAreCopied) {
    struct Case {
        int w, h, dw, dh;
    };
    for (const Case c : {Case{5, 3, 5, 3}, Case{9, 3, 5, 3}, Case{5, 8, 5, 3}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const PixelRect crop = fillCrop(c.w, c.h, c.dw, c.dh);
        const auto value = [](int x, int y, int k) { return uint8_t(x * 29 + y * 61 + k * 97); };
        FillScaler rgb(c.w, c.h, c.dw, c.dh), xrgb(c.w, c.h, c.dw, c.dh);
        for (int y = 0; y < c.h; ++y) {
            std::vector<uint8_t> row;
            std::vector<uint32_t> packed;
            for (int x = 0; x < c.w; ++x) {
                for (int k = 0; k < 3; ++k) row.push_back(value(x, y, k));
                packed.push_back(0xFF000000u | uint32_t(value(x, y, 0)) << 16 |
                                 uint32_t(value(x, y, 1)) << 8 | value(x, y, 2));
            }
            rgb.rowRgb(y, row.data());
            xrgb.rowXrgb(y, packed.data());
        }
        std::vector<uint8_t> want;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int k = 0; k < 3; ++k) want.push_back(value(crop.x + x, crop.y + y, k));
        EXPECT_EQ(rgb.finish(), want);
        EXPECT_EQ(xrgb.finish(), want);
    }
}

TEST(PlacedPicture, FitSizes) {
    EXPECT_EQ(fitSize(400, 100, 640, 480), (PixelRect{0, 0, 640, 160}));
    EXPECT_EQ(fitSize(30, 120, 640, 480), (PixelRect{0, 0, 120, 480}));
    EXPECT_EQ(fitSize(1920, 1080, 1920, 1080), (PixelRect{0, 0, 1920, 1080}));
    // Never thinner than a pixel.
    EXPECT_EQ(fitSize(100000, 1, 640, 480), (PixelRect{0, 0, 640, 1}));
    EXPECT_EQ(fitSize(0, 10, 640, 480), PixelRect{});
}

}  // namespace
