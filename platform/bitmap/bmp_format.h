// SPDX-License-Identifier: MIT
#pragma once

// The bitmap's sizes are defined beside the decoder that writes the bitmaps, below every
// layer, where the readers above include them too. This name is kept for the code that
// still includes it here (core/jpeg_to_bmp.h).
#include "decoder/bmp_format.h"
