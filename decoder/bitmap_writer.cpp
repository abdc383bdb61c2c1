// SPDX-License-Identifier: MIT
#include "decoder/bitmap_writer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "decoder/bmp_format.h"
#include "decoder/io.h"
#include "decoder/protocol.h"

namespace murivex::decoder {

namespace {
// Stores a picture as a 24-bit bitmap, taking rows from the top while the file keeps them from the
// bottom. start() has to come first, as it allocates the strip that nextSlot() points into; each
// row then fills one slot, a full strip is written by flush(), and finish() writes the remainder.
// Two counters hold the position: done_ for rows already in the file, inStrip_ for rows still
// waiting in memory.
constexpr std::uint64_t kStripBytes = 256 * 1024;
constexpr unsigned kBits = 24;
}  // namespace

void checkPictureSize(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) throw DecodeError{kErrorDamaged, "the picture has no pixels"};
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + ": ";
    if (width > kMaxSide)
        throw DecodeError{kErrorTooLarge,
                          size + "wider than " + std::to_string(kMaxSide) + " pixels"};
    if (height > kMaxSide)
        throw DecodeError{kErrorTooLarge,
                          size + "higher than " + std::to_string(kMaxSide) + " pixels"};
    // Both sides have passed kMaxSide by now, which bounds this product.
    if (width * height > kMaxPixels)
        throw DecodeError{kErrorTooLarge,
                          size + "more than " + std::to_string(kMaxPixels) + " pixels"};
    // Below the limits above a bitmap is at most 768 MiB: kept for a change of them.
    if (bmpFileSize(width, height, kBits) > std::numeric_limits<std::uint32_t>::max())
        throw DecodeError{kErrorTooLarge, size + "more than a bitmap file's 4 GiB"};
}

// A strip holds as many whole rows as fit: at width 1000 a row takes 3000 bytes, so 262144 / 3000
// gives 87 rows. A row longer than a strip still gets one slot, and a low picture no more slots
// than it has rows.
BitmapWriter::BitmapWriter(int fd, Reporter& reporter, std::uint32_t width, std::uint32_t height)
    : fd_(fd),
      reporter_(reporter),
      width_(width),
      height_(height),
      rowSize_(bmpRowSize(width, kBits)),
      stripRows_(static_cast<std::uint32_t>(
          std::clamp<std::uint64_t>(kStripBytes / rowSize_, 1, height))) {
    checkPictureSize(width, height);
}

void BitmapWriter::start() {
    const std::uint64_t fileSize = bmpFileSize(width_, height_, kBits);
    if (!reserveFile(fd_, fileSize)) throw DecodeError{kErrorCreate, writeFailure()};
    // Fields not set below stay zero, the compression among them, which means plain pixels.
    std::uint8_t header[kBmpHeadersSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    putLe32(header + 2, static_cast<std::uint32_t>(fileSize));
    putLe32(header + 10, static_cast<std::uint32_t>(bmpPixelOffset(kBits)));
    putLe32(header + 14, 40);
    putLe32(header + 18, width_);
    // A positive height tells readers that the rows run bottom-up, the order flush() writes them
    // in.
    putLe32(header + 22, height_);
    putLe16(header + 26, 1);
    putLe16(header + 28, kBits);
    putLe32(header + 34, static_cast<std::uint32_t>(rowSize_ * height_));
    if (!pwriteAll(fd_, header, sizeof header, 0)) throw DecodeError{kErrorCreate, writeFailure()};
    // The zeros matter beyond the first use: the put methods write only 3 bytes a pixel, so the
    // padding at each row's end keeps them.
    strip_.assign(rowSize_ * stripRows_, 0);
    reporter_.begin(width_, height_);
}

// The strip holds its rows bottom-up, as the file does: the first row of a strip goes
// into its last slot.
std::uint8_t* BitmapWriter::nextSlot() {
    if (done_ + inStrip_ >= height_) throw DecodeError{kErrorDamaged, "more rows than declared"};
    std::uint8_t* slot = strip_.data() + std::size_t(stripRows_ - 1 - inStrip_) * rowSize_;
    return slot;
}

void BitmapWriter::putRgba(const std::uint8_t* rgba) {
    std::uint8_t* out = nextSlot();
    for (std::uint32_t x = 0; x < width_; ++x, rgba += 4, out += 3) {
        const unsigned a = rgba[3];
        // Bitmaps store B, G, R. Adding 127 rounds to the nearest: 150 at alpha 100 is 58.8, and
        // 15127 / 255 gives 59 where plain division would give 58.
        out[0] = static_cast<std::uint8_t>((rgba[2] * a + 127) / 255);
        out[1] = static_cast<std::uint8_t>((rgba[1] * a + 127) / 255);
        out[2] = static_cast<std::uint8_t>((rgba[0] * a + 127) / 255);
    }
    if (++inStrip_ == stripRows_) flush();
}

void BitmapWriter::putPremultipliedRgba(const std::uint8_t* rgba) {
    std::uint8_t* out = nextSlot();
    for (std::uint32_t x = 0; x < width_; ++x, rgba += 4, out += 3) {
        out[0] = rgba[2];
        out[1] = rgba[1];
        out[2] = rgba[0];
    }
    if (++inStrip_ == stripRows_) flush();
}

void BitmapWriter::flush() {
    if (inStrip_ == 0) return;
    // A strip only partly filled has its rows in the last slots. With 10 rows and strips of 4, the
    // last flush has 2 rows, starts at slot 2 and writes at file row 10 - 8 - 2 = 0.
    const std::uint8_t* first = strip_.data() + std::size_t(stripRows_ - inStrip_) * rowSize_;
    const std::uint64_t fileRow = height_ - done_ - inStrip_;
    if (!pwriteAll(fd_, first, rowSize_ * inStrip_, bmpPixelOffset(kBits) + fileRow * rowSize_))
        throw DecodeError{kErrorCreate, writeFailure()};
    // Counted only after the write succeeded, so the reporter never hears of rows that are not in
    // the file.
    done_ += inStrip_;
    inStrip_ = 0;
    reporter_.rows(done_);
}

void BitmapWriter::finish() {
    // Before the comparison, or rows still waiting in the strip would be taken for missing.
    flush();
    if (done_ != height_) throw DecodeError{kErrorDamaged, "the picture ends early"};
}

}  // namespace murivex::decoder
