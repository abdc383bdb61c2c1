// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decode.h"

// A photo's orientation: how its stored rows are turned to stand as it was taken. The
// values are EXIF's and TIFF's Orientation tag (274), which both name the visual place
// of the stored first row and first column:
//   1 as stored         2 mirrored left to right   3 turned half round   4 mirrored top to bottom
//   5 transposed        6 turned a quarter clockwise
//   7 transversed       8 turned a quarter anticlockwise
// 5 to 8 swap the sides.
namespace murivex::decoder {

// The orientation an EXIF block names: its TIFF header and first directory ("Exif\0\0"
// before it is skipped, as a JPEG's APP1 and some WebP writers have it). 1 when the block
// has none, or a value outside 1 to 8, or is cut or damaged: the picture is shown as
// stored then.
int exifOrientation(const std::uint8_t* exif, std::size_t size);

// Whether the orientation swaps the sides.
inline bool swapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Writes a whole decoded picture (w x h pixels of R, G, B, A, rows `stride` bytes apart,
// top first) as a bitmap at bitmapFd, turned upright: the bitmap is h x w for 5 to 8.
// With orientation 1 the rows go out as they are. Premultiplied or straight alpha as
// BitmapWriter takes them.
void writeUpright(int bitmapFd, Reporter& reporter, const std::uint8_t* rgba, std::uint32_t w,
                  std::uint32_t h, std::size_t stride, int orientation, bool premultiplied);

}  // namespace murivex::decoder
