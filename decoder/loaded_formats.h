// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "decoder/decode.h"

namespace murivex::decoder {

// The formats whose libraries are large (HEIF and AVIF through libheif, with its AV1
// and HEVC decoders; JPEG XL through libjxl) are not linked: the decoder loads the one
// library a picture needs, by its soname, before its sandbox closes, so that a JPEG or
// a PNG does not pay for loading them.
enum class LoadedFormat { none, heif, jxl, svg };

// What the picture's first bytes need (none for the linked formats).
LoadedFormat loadedFormatFor(int pictureFd);

// Loads the library; false with the reason when it is not installed.
bool loadFormatLibrary(LoadedFormat format, std::string* why);

// Whether its decoder starts threads of its own (then the sandbox allows threads).
bool formatUsesThreads(LoadedFormat format);

// Whether the picture begins as a JPEG file does (its start-of-image marker).
bool startsAsJpeg(int pictureFd);

// Decoders of those formats, after loadFormatLibrary(); they throw DecodeError.
void decodeHeif(int pictureFd, int bitmapFd, Reporter& reporter);
void decodeJxl(int pictureFd, int bitmapFd, Reporter& reporter);
// A drawing (librsvg, cairo), drawn to cover boxWidth x boxHeight (the largest monitor)
// keeping its shape, or at its own size when there is no box. Refused: files over
// 16 MiB, elements nested deeper than 256 (references followed), more than 100000 elements
// drawn through references, sizes over the limits.
void decodeSvg(int pictureFd, int bitmapFd, std::uint32_t boxWidth, std::uint32_t boxHeight,
               Reporter& reporter);

}  // namespace murivex::decoder
