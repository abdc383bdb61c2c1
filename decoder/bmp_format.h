// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The sizes of an uncompressed Windows bitmap file, shared by the writer (the decoder,
// murivex-decode, for every format) and the readers (the program's bitmap stream and the
// decoder's caller in platform/decode). So this header depends on nothing but the
// standard library. All 64-bit, so that pictures too large for the format's 32-bit size
// fields can be recognised before anything is written.
namespace murivex {

// File header (14 bytes) and BITMAPINFOHEADER (40 bytes).
inline constexpr std::uint64_t kBmpHeadersSize = 14 + 40;

// Size in bytes of one padded bitmap row: rows start on 4-byte boundaries.
constexpr std::uint64_t bmpRowSize(std::uint64_t width, unsigned bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Where the pixels start in a file the decoder writes: after the headers and, at 8
// bits per pixel, the 256-entry colour table.
constexpr std::uint64_t bmpPixelOffset(unsigned bitsPerPixel) {
    return kBmpHeadersSize + (bitsPerPixel == 8 ? 256 * 4 : 0);
}

// Total size of the bitmap file written for a picture: file header, information
// header, colour table (8 bits only) and pixel data.
constexpr std::uint64_t bmpFileSize(std::uint64_t width, std::uint64_t height,
                                    unsigned bitsPerPixel) {
    return bmpPixelOffset(bitsPerPixel) + bmpRowSize(width, bitsPerPixel) * height;
}

}  // namespace murivex
