// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace murivex {

// `pixels` B, G, R triples (a bitmap's own order) as R, G, B triples at `rgb`. Built for
// AVX2 as well, chosen when the program starts, where the loop becomes byte shuffles:
// about 2.5 times as fast (a 3840x2160 picture's rows took about 5 ms the plain way).
void bgrToRgb(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t pixels);

// Receives a picture row by row while it is being decoded, top row first, so a
// consumer (the screen-sized wallpaper picture) can be built without reading the
// written file back. Rows are 8-bit R, G, B triples, width * 3 bytes.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void begin(int width, int height) = 0;
    virtual void row(int y, const std::uint8_t* rgb) = 0;
    // The same row as B, G, R triples, as a bitmap holds it. Turned into R, G, B for
    // row() here; a sink that copies each row anyway turns it as it copies.
    virtual void rowBgr(int y, const std::uint8_t* bgr, int width);
    // ok is false when decoding failed: the sink drops what it collected.
    virtual void end(bool ok) = 0;

  private:
    std::vector<std::uint8_t> rgb_;  // rowBgr's row
};

}  // namespace murivex
