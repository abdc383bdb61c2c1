// SPDX-License-Identifier: MIT
#pragma once

#include "app/picture_decode.h"

namespace murivex {

// The PictureDecodeFn the program uses: a plain bitmap is streamed by our own reader,
// every other picture (a cached thumbnail's PNG included) is decoded by the sandboxed
// decoder child, its rows thinned out as they come so that a big photo never lies whole
// in this process. Safe to call from any thread.
PictureDecodeFn sandboxedPictureDecoder();

}  // namespace murivex
