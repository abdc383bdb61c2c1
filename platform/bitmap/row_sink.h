// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace murivex {

// Receives a picture row by row while it is being decoded, top row first, so a
// consumer (the screen-sized wallpaper picture) can be built without reading the
// written file back. Rows are 8-bit R, G, B triples, width * 3 bytes.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void begin(int width, int height) = 0;
    virtual void row(int y, const std::uint8_t* rgb) = 0;
    // ok is false when decoding failed: the sink drops what it collected.
    virtual void end(bool ok) = 0;
};

}  // namespace murivex
