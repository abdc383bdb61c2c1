// SPDX-License-Identifier: MIT
#include "decoder/orientation.h"

#include <cstring>
#include <vector>

#include "decoder/bitmap_writer.h"

namespace murivex::decoder {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

}  // namespace

int exifOrientation(const std::uint8_t* exif, std::size_t size) {
    if (!exif) return 1;
    if (size >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0) {
        exif += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    bool little;
    if (std::memcmp(exif, "II*\0", 4) == 0)
        little = true;
    else if (std::memcmp(exif, "MM\0*", 4) == 0)
        little = false;
    else
        return 1;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint64_t {
        return little ? u16(at) | std::uint64_t(u16(at + 2)) << 16
                      : std::uint64_t(u16(at)) << 16 | u16(at + 2);
    };
    const std::uint64_t directory = u32(4);
    if (directory > size || size - directory < 2) return 1;
    const std::uint32_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + std::uint64_t(i) * 12;
        if (at + 12 > size) return 1;
        if (u16(at) != kOrientationTag) continue;
        if (u16(at + 2) != kShort || u32(at + 4) != 1) return 1;
        const std::uint32_t value = u16(at + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

void writeUpright(int bitmapFd, Reporter& reporter, const std::uint8_t* rgba, std::uint32_t w,
                  std::uint32_t h, std::size_t stride, int orientation, bool premultiplied) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    const bool swapped = swapsSides(orientation);
    const std::uint32_t outW = swapped ? h : w, outH = swapped ? w : h;
    BitmapWriter out(bitmapFd, reporter, outW, outH);
    out.start();
    auto put = [&](const std::uint8_t* row) {
        if (premultiplied)
            out.putPremultipliedRgba(row);
        else
            out.putRgba(row);
    };
    if (orientation == 1) {
        for (std::uint32_t y = 0; y < h; ++y) put(rgba + std::size_t(y) * stride);
        out.finish();
        return;
    }
    // Each upright row is gathered from the stored picture: the stored pixel (x, y) of
    // the upright pixel (u, v).
    std::vector<std::uint8_t> row(std::size_t(outW) * 4);
    for (std::uint32_t v = 0; v < outH; ++v) {
        for (std::uint32_t u = 0; u < outW; ++u) {
            std::uint32_t x = u, y = v;
            switch (orientation) {
                case 2:
                    x = w - 1 - u;
                    break;
                case 3:
                    x = w - 1 - u;
                    y = h - 1 - v;
                    break;
                case 4:
                    y = h - 1 - v;
                    break;
                case 5:
                    x = v;
                    y = u;
                    break;
                case 6:
                    x = v;
                    y = h - 1 - u;
                    break;
                case 7:
                    x = w - 1 - v;
                    y = h - 1 - u;
                    break;
                case 8:
                    x = w - 1 - v;
                    y = u;
                    break;
                default:
                    break;
            }
            std::memcpy(row.data() + std::size_t(u) * 4,
                        rgba + std::size_t(y) * stride + std::size_t(x) * 4, 4);
        }
        put(row.data());
    }
    out.finish();
}

}  // namespace murivex::decoder
