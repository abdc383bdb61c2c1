// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decode.h"
#include "decoder/sniff.h"

// The formats' entry points, one file each, named for its format (jpeg.cpp, png.cpp, ...;
// each says at its top how its library is loaded), and what they share. decodePicture()
// (decode.cpp) calls the one the content names. Each reads the picture from pictureFd (it
// opens no file), refuses a declared size over the limits before it allocates anything for
// it (checkPictureSize()), writes the bitmap at bitmapFd through BitmapWriter or
// writeUpright() and throws DecodeError.
namespace murivex::decoder {

// The picture's format by its content: sniff() of its first bytes, else svg when its
// first element is <svg> (isSvgFile()). When given, *headBytes is how many of its first
// bytes could be read (0: the file is empty; -1: it cannot be read, and the format is
// unknown).
Format contentFormat(int pictureFd, long long* headBytes = nullptr);

// Linked libraries.

// JPEG (libjpeg-turbo), by the rules of the ".jpg" conversion: block smoothing, the
// floating-point IDCT, grey pictures as 236 dithered levels in an 8-bit bitmap, the
// two-pass quantiser when settings.reduceColors; turned by its EXIF orientation and its
// ICC profile when settings.asTaken. Shared out among settings.threads.
void decodeJpeg(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter);
void decodePng(int pictureFd, int bitmapFd, Reporter& reporter);
void decodeWebp(int pictureFd, int bitmapFd, Reporter& reporter);
void decodeGif(int pictureFd, int bitmapFd, Reporter& reporter);
void decodeTiff(int pictureFd, int bitmapFd, Reporter& reporter);

// Libraries loaded with dlopen when a picture needs them (loadFormatLibrary() of
// loaded_formats.h calls these loaders before the sandbox closes; false with the reason
// when the library is not installed). A decoder whose library was not loaded throws
// "unsupported".
bool loadHeifLibrary(std::string* why);
bool loadJxlLibrary(std::string* why);
bool loadSvgLibraries(std::string* why);
// HEIF, HEIC and AVIF (libheif).
void decodeHeif(int pictureFd, int bitmapFd, Reporter& reporter);
// JPEG XL (libjxl).
void decodeJxl(int pictureFd, int bitmapFd, Reporter& reporter);
// A drawing (librsvg, cairo), drawn to cover boxWidth x boxHeight (the largest monitor)
// keeping its shape, or at its own size when there is no box. Refused: files over
// 16 MiB, elements nested deeper than 256 (references followed), more than 100000 elements
// drawn through references, sizes over the limits.
void decodeSvg(int pictureFd, int bitmapFd, std::uint32_t boxWidth, std::uint32_t boxHeight,
               Reporter& reporter);

// What they share.

// The whole file, for the libraries that decode from memory: refused over
// kMaxEncodedBytes ("too-large"), "damaged" when it cannot be read.
std::vector<std::uint8_t> readWholePicture(int pictureFd);

// Throws DecodeError{kErrorDamaged, text}.
[[noreturn]] void damaged(std::string text);

}  // namespace murivex::decoder
