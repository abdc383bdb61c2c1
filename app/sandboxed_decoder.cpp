// SPDX-License-Identifier: MIT
#include "app/sandboxed_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/wallpaper/picture_rows.h"

namespace murivex {

namespace {

// Keeps every step-th row and column of the picture, step chosen so that what is kept
// is still at least twice the size asked for; the smooth scaling at the end does the
// rest.
class ThumbnailRows : public RowSink {
  public:
    explicit ThumbnailRows(int maxSide) : maxSide_(maxSide) {}

    void begin(int width, int height) override {
        width_ = width;
        const int side = std::max(width, height);
        // For 6000x4000 and maxSide 256 the step is 6000 / 512 = 11, which keeps 546x364, still
        // over twice 256. A maxSide of 0 or less keeps every pixel.
        step_ = maxSide_ > 0 ? std::max(1, side / (2 * maxSide_)) : 1;
        // Rounded up because row and column 0 are always kept: 10 columns at step 3 keep 0, 3, 6
        // and 9, which is (10 + 2) / 3 = 4.
        image_ = QImage((width + step_ - 1) / step_, (height + step_ - 1) / step_,
                        QImage::Format_RGB888);
        // Stays false until end(true), so a picture broken off midway yields nothing from
        // finish().
        ok_ = false;
    }
    void row(int y, const std::uint8_t* rgb) override {
        // The image is null when its memory could not be had; the rows are then dropped and
        // finish() returns nothing.
        if (y % step_ != 0 || image_.isNull()) return;
        uchar* out = image_.scanLine(y / step_);
        if (step_ == 1) {
            // Copies the pixels' bytes, not bytesPerLine(): QImage pads each line to a multiple of
            // four, so 5 pixels take 15 bytes of a 16-byte line.
            std::memcpy(out, rgb, static_cast<std::size_t>(width_) * 3);
            return;
        }
        for (int x = 0, o = 0; x < width_; x += step_, o += 3) std::memcpy(out + o, rgb + x * 3, 3);
    }
    void end(bool ok) override { ok_ = ok; }

    std::optional<QImage> finish() {
        if (!ok_ || image_.isNull()) return std::nullopt;
        // Only shrinks; a picture already within maxSide is returned at its own size.
        if (maxSide_ > 0 && (image_.width() > maxSide_ || image_.height() > maxSide_))
            return image_.scaled(maxSide_, maxSide_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image_;
    }

  private:
    int maxSide_;
    int width_ = 0;
    int step_ = 1;
    bool ok_ = false;
    QImage image_;
};

std::optional<QImage> decode(const std::string& path, int maxSide, std::string* error) {
    ThumbnailRows rows(maxSide);
    DecodeRequest request;
    // A thumbnail shows the photo as it was taken.
    request.asTaken = true;
    // A drawing is drawn at the thumbnail's size.
    request.boxWidth = maxSide;
    request.boxHeight = maxSide;
    if (std::string why = readPictureRows(path, rows, request); !why.empty()) {
        if (error) *error = std::move(why);
        return std::nullopt;
    }
    return rows.finish();
}

}  // namespace

PictureDecodeFn sandboxedPictureDecoder() {
    return decode;
}

}  // namespace murivex
