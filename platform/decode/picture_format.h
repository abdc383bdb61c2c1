// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex {

// Whether the file at `path` holds, judged by its first bytes as the sandboxed decoder
// judges them, a picture the decoder reads and a desktop may not: WebP, TIFF, SVG, AVIF,
// HEIF or JPEG XL. False for BMP, JPEG, PNG and GIF (which every desktop and Qt's readers
// take), for anything the decoder does not know, and for a path that is no readable
// regular file (a FIFO or a device is never read).
bool holdsPictureOnlyTheDecoderReads(const std::string& path);

}  // namespace murivex
