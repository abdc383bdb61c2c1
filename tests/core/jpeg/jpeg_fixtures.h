// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/decode/picture_decoder.h"

namespace jpegtest {

// `jpeg` decoded into the bitmap `bmp` by the JPEG converter alone, as a ".jpg" entry is:
// decodePicture() with `request`'s options.
void convertJpegToBmp(const std::string& jpeg, const std::string& bmp,
                      murivex::DecodeRequest request = {});
// Any picture decoded into the bitmap, its format judged by its content.
void convertPictureToBmp(const std::string& picture, const std::string& bmp,
                         murivex::DecodeRequest request = {});

// A synthetic picture: smooth gradients, sharp edges and noise, so that every decoder
// setting (IDCT, upsampling, smoothing, dithering) shows in the pixels.
// channels: 1 (grey), 3 (RGB) or 4 (CMYK). Deterministic for a seed.
std::vector<std::uint8_t> syntheticPixels(int width, int height, int channels, unsigned seed);

// Writes the synthetic picture as PGM/PPM and compresses it with cjpeg and the given
// arguments ("-sample", "2x1", "-progressive", ...). Returns the JPEG path.
std::string makeJpegWithCjpeg(const std::string& dir, const std::string& name, int width,
                              int height, bool grey, const std::vector<std::string>& cjpegArgs,
                              unsigned seed = 1);

// Compresses a four-component picture through the libjpeg API: CMYK or YCCK, with the
// Adobe marker the library writes for them.
std::string makeCmykJpeg(const std::string& dir, const std::string& name, int width, int height,
                         bool ycck, unsigned seed = 1);

// A parsed Windows bitmap.
struct Bmp {
    std::string header;  // first 54 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bits = 0;
    std::string colourTable;  // 1024 bytes for 8 bits, else empty
    std::string pixels;       // rowSize * height bytes, bottom row first
    std::uint32_t rowSize() const { return (width * bits + 31) / 32 * 4; }
};
Bmp parseBmp(const std::string& bytes);

// Runs djpeg with "-dct float", the extra arguments and "-bmp" on `jpeg`, writing `out`.
// Returns djpeg's exit status.
int runDjpeg(const std::string& jpeg, const std::string& out,
             const std::vector<std::string>& extra);

// RGB rows decoded through the libjpeg API with the given block smoothing (float IDCT,
// default upsampling, no quantisation); used to show that a fixture depends on a setting.
std::vector<std::uint8_t> decodeRgb(const std::string& jpeg, bool blockSmoothing);

// The RGB triples of row y (top row 0) of a bitmap, palette-expanded for 8 bits.
std::vector<std::uint8_t> bmpRowRgb(const Bmp& bmp, std::uint32_t y);

}  // namespace jpegtest
