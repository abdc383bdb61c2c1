// SPDX-License-Identifier: MIT
#include "platform/bitmap/row_sink.h"

#include "platform/system/cpu_clones.h"

namespace murivex {

// __restrict promises that the two buffers do not overlap, so a row cannot be turned in place.
MURIVEX_AVX2_CLONES
void bgrToRgb(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict rgb,
              std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

void RowSink::rowBgr(int y, const std::uint8_t* bgr, int width) {
    // The buffer is kept between calls: rows of one width allocate once, and each call overwrites
    // the last row.
    rgb_.resize(static_cast<std::size_t>(width) * 3);
    bgrToRgb(bgr, rgb_.data(), static_cast<std::size_t>(width));
    row(y, rgb_.data());
}

}  // namespace murivex
