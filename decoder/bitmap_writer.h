// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/decode.h"

namespace murivex::decoder {

// Refuses a picture of this size before anything is allocated for it: "damaged" for an
// empty one, "too-large" beyond kMaxSide, kMaxPixels or the bitmap's 4 GiB size fields,
// its text naming the size and the limit passed ("W x H: more than N pixels"). Every
// decoder, JPEG's too, judges a size here.
void checkPictureSize(std::uint64_t width, std::uint64_t height);

// Writes a 24-bit bitmap row by row, top row first: each row lands at its bottom-up
// place in strips of about 256 KiB, and the reporter hears of every strip.
class BitmapWriter {
  public:
    BitmapWriter(int fd, Reporter& reporter, std::uint32_t width, std::uint32_t height);
    // Reserves the file and writes the headers; then begin().
    void start();
    // The next row, 8-bit R, G, B, A (straight alpha): composed on black.
    void putRgba(const std::uint8_t* rgba);
    // The next row, premultiplied R, G, B, A: on black that is R, G, B.
    void putPremultipliedRgba(const std::uint8_t* rgba);
    // Writes what is left; every row must have come.
    void finish();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    std::uint8_t* nextSlot();
    void flush();

    int fd_;
    Reporter& reporter_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint64_t rowSize_;
    std::uint32_t stripRows_;
    std::uint32_t inStrip_ = 0;
    std::uint32_t done_ = 0;
    std::vector<std::uint8_t> strip_;
};

}  // namespace murivex::decoder
