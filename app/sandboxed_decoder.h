// SPDX-License-Identifier: MIT
#pragma once

#include "app/picture_decode.h"

namespace murivex {

// The PictureDecodeFn the program uses: the picture is read by readPictureRows, as the
// X11 root reads one (a plain bitmap streamed by our own reader, any other bitmap by Qt's,
// every other picture, a cached thumbnail's PNG included, by the sandboxed decoder child),
// its rows thinned out as they come so that a big photo never lies whole in this process.
// Safe to call from any thread.
PictureDecodeFn sandboxedPictureDecoder();

}  // namespace murivex
