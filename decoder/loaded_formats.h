// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace murivex::decoder {

// The formats whose libraries are large (HEIF and AVIF through libheif, with its AV1
// and HEVC decoders; JPEG XL through libjxl; SVG through librsvg and cairo) are not
// linked: the decoder loads the one library a picture needs, by its soname, before its
// sandbox closes, so that a JPEG or a PNG does not pay for loading them.
enum class LoadedFormat { none, heif, jxl, svg };

// What the picture's content needs (none for the linked formats): the format
// decodePicture() will decode it as.
LoadedFormat loadedFormatFor(int pictureFd);

// Loads the library (each format's loader, formats.h); false with the reason when it
// is not installed.
bool loadFormatLibrary(LoadedFormat format, std::string* why);

// Whether its decoder starts threads of its own (then the sandbox allows threads).
bool formatUsesThreads(LoadedFormat format);

// Whether the picture begins as a JPEG file does (its start-of-image marker).
bool startsAsJpeg(int pictureFd);

}  // namespace murivex::decoder
