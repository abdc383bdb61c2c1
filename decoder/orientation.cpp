// SPDX-License-Identifier: MIT
#include "decoder/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "decoder/bitmap_writer.h"

namespace murivex::decoder {

namespace {

// Finds the orientation recorded in a block of Exif data, and writes RGBA pixels to the bitmap
// turned or mirrored by such a value. The two halves share no state: the number from the first is
// meant to be passed to the second, and both treat anything outside 1 to 8 as 1, upright. The
// writer turns each orientation into a start offset and two byte steps, so one loop serves every
// turn.
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

}  // namespace

// Walks the first TIFF directory only, reading in the byte order the header names. Null, short or
// malformed data gives 1, so a caller needs no error path.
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
    // Tested in this order so that the subtraction cannot wrap; the two bytes are the entry count
    // read next.
    if (directory > size || size - directory < 2) return 1;
    const std::uint32_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + std::uint64_t(i) * 12;
        // Checked for each entry, not for the whole count, so a tag ahead of a cut-off end is
        // still found.
        if (at + 12 > size) return 1;
        if (u16(at) != kOrientationTag) continue;
        if (u16(at + 2) != kShort || u32(at + 4) != 1) return 1;
        // A short fills the first two of the four value bytes in either byte order, so no shift is
        // needed for big-endian data.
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
    // An empty picture must leave here too: w - 1 or h - 1 below would wrap round.
    if (orientation == 1 || w == 0 || h == 0) {
        for (std::uint32_t y = 0; y < h; ++y) put(rgba + std::size_t(y) * stride);
        out.finish();
        return;
    }
    // The stored pixel of the upright pixel (u, v) is at first + u * du + v * dv (bytes).
    const std::ptrdiff_t px = 4, row = static_cast<std::ptrdiff_t>(stride);
    const std::ptrdiff_t right = std::ptrdiff_t(w - 1) * px, bottom = std::ptrdiff_t(h - 1) * row;
    std::ptrdiff_t first = 0, du = px, dv = row;
    switch (orientation) {
        case 2:
            first = right, du = -px, dv = row;
            break;
        case 3:
            first = right + bottom, du = -px, dv = -row;
            break;
        case 4:
            first = bottom, du = px, dv = -row;
            break;
        case 5:
            first = 0, du = row, dv = px;
            break;
        // For 3 x 2 pixels with a stride of 12, first = 12, du = -12, dv = 4: upright (0, 0) comes
        // from the stored bottom left, (1, 0) from the top left.
        case 6:
            first = bottom, du = -row, dv = px;
            break;
        case 7:
            first = right + bottom, du = -row, dv = -px;
            break;
        case 8:
            first = right, du = row, dv = -px;
            break;
        default:
            break;
    }
    // The upright rows are gathered kBand at a time, each step taking the band's pixels
    // of one stored row or column together: where the sides swap, those are neighbours in
    // one stored row (one cache line), not kBand rows apart.
    constexpr std::uint32_t kBand = 16;
    const std::size_t outRow = std::size_t(outW) * 4;
    std::vector<std::uint8_t> band(outRow * std::min(kBand, outH));
    for (std::uint32_t v0 = 0; v0 < outH; v0 += kBand) {
        // The last band may be shorter: 20 rows go out as 16, then 4.
        const std::uint32_t rows = std::min(kBand, outH - v0);
        const std::uint8_t* start = rgba + first + std::ptrdiff_t(v0) * dv;
        for (std::uint32_t u = 0; u < outW; ++u) {
            const std::uint8_t* from = start + std::ptrdiff_t(u) * du;
            std::uint8_t* to = band.data() + std::size_t(u) * 4;
            for (std::uint32_t k = 0; k < rows; ++k)
                std::memcpy(to + k * outRow, from + std::ptrdiff_t(k) * dv, 4);
        }
        for (std::uint32_t k = 0; k < rows; ++k) put(band.data() + k * outRow);
    }
    out.finish();
}

}  // namespace murivex::decoder
