// SPDX-License-Identifier: MIT
// The picture of the whole screen composed from each monitor's, for the desktops that keep
// one picture (GNOME, LXDE).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "helpers.h"
#include "platform/wallpaper/path_backend.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::TempDir;

namespace {

QImage solid(QColor colour) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Four 4 x 4 monitors side by side, each picture centred on the colour: a plain bitmap (our
// streaming reader), an RLE bitmap (Qt's reader), a PNG named as a bitmap (the sandboxed
// decoder), and a monitor that keeps its part of the picture composed before. Each part is
// the picture to the pixel, and the whole is a plain bitmap of the screen.
TEST(ComposeMonitorPictures, EachPictureIsReadAsTheRootReadsItAndAKeptPartStays) {
    TempDir dir;
    const std::vector<WallpaperMonitor> monitors{
        {"A", 0, 0, 4, 4}, {"B", 4, 0, 4, 4}, {"C", 8, 0, 4, 4}, {"D", 12, 0, 4, 4}};
    const Placement centred{PlacementMode::Center, 0x102030, true};
    const std::string plain = dir.file("plain.bmp"), png = dir.file("png.bmp"),
                      blue = dir.file("blue.bmp"), composed = dir.file("desktop.bmp_mv");
    wallpapertest::saveBmp(solid(QColor(200, 0, 0)), plain);
    wallpapertest::saveBmp(solid(QColor(0, 0, 200)), blue);
    ASSERT_TRUE(solid(QColor(0, 200, 0)).save(QString::fromStdString(png), "PNG"));
    const std::string rle = MURIVEX_SOURCE_DIR "/fuzz/corpus/bmp_reader/rle8.bmp";
    const QImage rleImage(QString::fromStdString(rle));
    ASSERT_EQ(rleImage.size(), QSize(2, 2));

    ASSERT_EQ(composeMonitorPictures(monitors, {plain, plain, plain, blue}, centred, composed), "");
    ASSERT_EQ(composeMonitorPictures(monitors, {plain, rle, png, ""}, centred, composed), "");
    const std::string bytes = testsupport::readFile(composed);
    ASSERT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(bytes.size(), 54u + 48u * 4u);  // 24 bits, rows of 16 pixels, no padding
    const QImage shown(QString::fromStdString(composed), "BMP");
    ASSERT_EQ(shown.size(), QSize(16, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            QColor want;
            if (x < 4) {
                want = QColor(200, 0, 0);
            } else if (x < 8) {  // the 2 x 2 RLE picture in the middle of the colour
                const bool inside = x >= 5 && x <= 6 && y >= 1 && y <= 2;
                want = inside ? QColor(rleImage.pixel(x - 5, y - 1)) : QColor(0x10, 0x20, 0x30);
            } else if (x < 12) {
                want = QColor(0, 200, 0);
            } else {
                want = QColor(0, 0, 200);
            }
            EXPECT_EQ(QColor(shown.pixel(x, y)), want) << x << "," << y;
        }

    // A monitor's picture that cannot be read: refused with its name; the picture composed
    // before stays whole.
    const std::string damaged = dir.file("damaged.bmp");
    testsupport::writeFile(damaged, "\x89PNG\r\n\x1a\n not really");
    const std::string why =
        composeMonitorPictures(monitors, {plain, damaged, "", ""}, centred, composed);
    EXPECT_NE(why.find(damaged), std::string::npos) << why;
    EXPECT_EQ(testsupport::readFile(composed), bytes);
}

}  // namespace
