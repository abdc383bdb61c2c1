// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap/row_sink.h"

namespace murivex {

enum class BmpStreamResult {
    Done,        // every row went to the sink
    NotPlain,    // not a bitmap this reader takes: another reader may try the file
    Unreadable,  // the file cannot be opened
};

// Streams a plain Windows bitmap (uncompressed, 8, 24 or 32 bits per pixel, as the
// decoder writes them) row by row into a sink, top row first, read in strips,
// so the picture is never decoded whole. Compressed, palette-less 8-bit, cut-short and
// oversized (more than 2^20 pixels a side) bitmaps are NotPlain. Only a regular file is
// opened (openRegularFile); one cut short while it is read is Unreadable, the sink then
// getting end(false). The sink sees end(true) only for a bitmap it got every row of.
BmpStreamResult streamPlainBmp(const std::string& path, RowSink& sink);

// The same for a bitmap already in memory.
BmpStreamResult streamPlainBmp(const std::uint8_t* data, std::size_t size, RowSink& sink);

}  // namespace murivex
