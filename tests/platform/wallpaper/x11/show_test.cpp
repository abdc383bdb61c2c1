// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QRandomGenerator>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wallpaper/x11/screen.h"
#include "platform/wallpaper/x11/show.h"

using namespace murivex;

namespace {

// The picture goes up in bands of whole rows, each band one PutImage request that
// fits the server's limit with its header.
TEST(X11Upload, BandsFitTheRequestLimit) {
    const std::size_t header = sizeof(xcb_put_image_request_t);
    struct Case {
        std::size_t maxRequest, stride;
        int rows;
    } cases[] = {
        {262140, 7680, 34},            // no BIG-REQUESTS, 1920 pixels of 32 bits
        {16777212u * 4, 7680, 546},    // BIG-REQUESTS: at most 4 MiB a band
        {7680 + header + 3, 7680, 1},  // exactly one row with header and padding
        {7680 + header + 2, 7680, 0},  // not even one row
        {header, 4, 0},                // nothing left for data
        {262140, 0, 0},                // an empty row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxRequest << " / " << c.stride);
        const int rows = uploadBandRows(c.maxRequest, c.stride);
        EXPECT_EQ(rows, c.rows);
        if (rows > 0) {
            EXPECT_LE(header + c.stride * static_cast<std::size_t>(rows) + 3, c.maxRequest);
        }
    }
}

// Rows go into the server's pixel format as its colour masks say, whichever way the
// conversion takes: the common 0x00RRGGBB layout (with or without alpha bits) converts
// without the tables, byte for byte as they would give it, at every width, and writes
// nothing past the row; other layouts keep the tables.
TEST(ConvertRow, EveryLayoutGivesWhatItsMasksSay) {
    struct Case {
        int bpp, depth;
        std::uint32_t r, g, b;
        bool plain;
    };
    const Case cases[] = {{32, 24, 0xFF0000, 0xFF00, 0xFF, true},
                          {32, 32, 0xFF0000, 0xFF00, 0xFF, true},
                          {32, 24, 0xFF, 0xFF00, 0xFF0000, false},
                          {32, 30, 0x3FF00000, 0xFFC00, 0x3FF, false},
                          {16, 16, 0xF800, 0x7E0, 0x1F, false}};
    QRandomGenerator rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " red " + std::to_string(c.r));
        PixelFormat f;
        f.bpp = c.bpp;
        f.depth = c.depth;
        f.pad = 32;
        setColourMasks(f, c.r, c.g, c.b);
        EXPECT_EQ(f.plainXrgb, c.plain);
        const int bytes = c.bpp / 8;
        for (int width : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 13, 31, 1920, 1921}) {
            SCOPED_TRACE(width);
            std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width));
            for (auto& v : rgb) v = static_cast<std::uint8_t>(rng.bounded(256));
            std::vector<std::uint8_t> want(static_cast<std::size_t>(width * bytes) + 8, 0xA5);
            for (int x = 0; x < width; ++x) {
                const std::size_t i = 3 * static_cast<std::size_t>(x);
                const std::uint32_t v =
                    f.lut[0][rgb[i]] | f.lut[1][rgb[i + 1]] | f.lut[2][rgb[i + 2]] | f.fixed;
                for (int k = 0; k < bytes; ++k)
                    want[static_cast<std::size_t>(x * bytes + k)] =
                        static_cast<std::uint8_t>(v >> (8 * k));
            }
            std::vector<std::uint8_t> got(want.size(), 0xA5);
            convertRow(f, rgb.data(), width, got.data());
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
