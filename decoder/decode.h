// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// The decoders, in process: what murivex-decode runs once it is sandboxed, and what the
// fuzz targets call with the same limits. Nothing here opens a file.
namespace murivex::decoder {

// Told how far the bitmap is.
class Reporter {
  public:
    virtual ~Reporter() = default;
    // The headers are written and the file has its full size.
    virtual void begin(std::uint32_t width, std::uint32_t height) = 0;
    // The top `done` rows are at their place.
    virtual void rows(std::uint32_t done) = 0;
};

// A failed decoding: kind is one of the error kinds of protocol.h.
struct DecodeError {
    std::string kind;
    std::string text;
};

struct Settings {
    // Only the JPEG decoder, whatever the content (a ".jpg" entry, with its own
    // messages); otherwise the format is judged by content.
    bool jpegOnly = false;
    // The picture as it was taken: a JPEG turned by its EXIF orientation and its colours
    // by its ICC profile into sRGB (the other formats always are).
    bool asTaken = false;
    // The display has 8 bits per pixel or fewer (JPEG only: 236 colours, 8-bit bitmap).
    bool reduceColors = false;
    // The picture's name, for the messages only.
    std::string name;
    // The size a drawing (SVG) is drawn to fit; 0 x 0: its own size.
    std::uint32_t boxWidth = 0;
    std::uint32_t boxHeight = 0;
    // Memory the JPEG decoder may take (read from /proc/meminfo before the sandbox closes).
    std::uint64_t availableMemory = ~std::uint64_t(0);
    // Threads the JPEG decoder may decode one picture with (the processors it may run
    // on), and the smallest picture it shares out among them: below about a megapixel
    // the picture is decoded before a second thread would have started.
    unsigned threads = 1;
    std::uint64_t splitFromPixels = std::uint64_t(1) << 20;
};

// The processors this process may run on, at most `most`: the threads the JPEG decoder
// is given. Asked before the sandbox closes.
unsigned decodeThreads(unsigned most = 4);

// Decodes the picture read from pictureFd, whatever its format (formats.h), into an
// uncompressed bitmap written at bitmapFd (from offset 0, rows bottom-up at their final
// place, the file cut to its size). Throws DecodeError.
void decodePicture(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter);

// MemAvailable of /proc/meminfo, or "unlimited" when it cannot be read.
std::uint64_t availableMemory();

}  // namespace murivex::decoder
