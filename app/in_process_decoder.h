// SPDX-License-Identifier: MIT
#pragma once

#include "app/picture_decode.h"

namespace murivex {

// The largest picture the in-process decoder takes, in pixels (width times height):
// beyond it the picture is refused before any pixel is decoded.
inline constexpr long long kInProcessDecodePixelLimit = 100'000'000;

// A PictureDecodeFn that decodes in this process with Qt's image readers: regular
// files only (a FIFO or a device would block), the size checked against
// kInProcessDecodePixelLimit before reading, and a large picture decoded straight to
// the size asked for where the format can (JPEG). Safe to call from any thread.
PictureDecodeFn inProcessPictureDecoder();

}  // namespace murivex
