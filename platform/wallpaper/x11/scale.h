// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/wallpaper/placement.h"

namespace murivex {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// The part of a w x h picture that fills a dw x dh area with its aspect kept: the
// whole of one side, the middle of the other.
PixelRect fillCrop(int w, int h, int dw, int dh);

// Scales a picture, fed row by row top first, to fill a dw x dh area (aspect kept,
// centred, cropped). Shrinking averages every source pixel into its target pixel
// (a box filter) as the rows arrive, so the picture is never held whole; growing
// keeps the cropped part and interpolates it at the end (bilinear between pixel
// centres, as QImage's smooth scaling grows a picture), in one pass over the target.
// Not QImage::scaled, which needs the whole decoded picture in memory first (a
// 100-megapixel photo is 400 MB) and, growing, makes two more screen-sized copies.
class FillScaler {
  public:
    FillScaler(int w, int h, int dw, int dh);
    // Scales the part `crop` of the picture to dw x dh, whatever its aspect.
    FillScaler(int w, int h, int dw, int dh, PixelRect crop);
    ~FillScaler();
    FillScaler(const FillScaler&) = delete;
    FillScaler& operator=(const FillScaler&) = delete;

    int width() const { return dw_; }
    int height() const { return dh_; }
    // Source row y (increasing from call to call) as R, G, B bytes ...
    void rowRgb(int y, const std::uint8_t* rgb);
    // ... or as 32-bit 0xffRRGGBB words (QImage::Format_RGB32).
    void rowXrgb(int y, const std::uint32_t* xrgb);
    // The result, dw x dh R, G, B bytes, once every row was fed.
    std::vector<std::uint8_t> finish();

    // Each row of the result goes to `output` (top row first, each once, on the thread
    // that feeds the rows or calls finish()) instead of into finish()'s result, which is
    // then empty.
    using RowOutput = std::function<void(int y, const std::uint8_t* rgb)>;
    void setRowOutput(RowOutput output) { output_ = std::move(output); }

  private:
    template <class Pixel, class T>
    void add(int y, const T* row);
    void flushRow();
    // The next row of the result, to the output or appended (nothing is written twice,
    // no zeroing first).
    void putRow(const std::uint8_t* rgb);
    std::vector<std::uint8_t> grow() const;

    int w_, h_, dw_, dh_;
    PixelRect crop_;
    bool grow_;
    // Shrinking:
    std::vector<int> colStart_;  // dw_ + 1 source column bounds (relative to crop)
    std::vector<int> rowStart_;  // dh_ + 1 source row bounds (relative to crop)
    std::vector<float> colScale_;
    std::vector<std::uint32_t> colAcc_;  // per source column and channel (relative to crop)
    // Makes a target row from colAcc_ four lanes at a time; null: the 64-bit sums.
    void (*boxRow_)(const std::uint32_t* col, const int* bounds, const float* colScale,
                    float rowScale, int n, std::uint8_t* o) = nullptr;
    bool accEmpty_ = true;  // no row added since the last row was made
    int curRow_ = 0;
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> row_;  // the row being made
    RowOutput output_;
    bool same_ = false;  // the crop is the target's size: no scaling
    // Growing: the cropped part, R, G, B bytes.
    std::vector<std::uint8_t> kept_;
};

// The size a w x h picture is scaled to to fit a dw x dh area whole, aspect kept.
PixelRect fitSize(int w, int h, int dw, int dh);

// A picture, fed row by row top first, placed on a dw x dh monitor in a placement mode.
// Fill and stretch are a FillScaler's result as it is; fit scales into the middle and
// centre copies the rows that show, both onto the background colour; tile keeps the
// top-left part that one monitor can show and repeats it at the end.
class PlacedPicture {
  public:
    PlacedPicture(int w, int h, int dw, int dh, PlacementMode mode, std::uint32_t color);
    void rowRgb(int y, const std::uint8_t* rgb);
    void rowXrgb(int y, const std::uint32_t* xrgb);
    // dw x dh R, G, B bytes, once every row was fed.
    std::vector<std::uint8_t> finish();
    // Fill and stretch: the scaler the rows go through (see FillScaler::setRowOutput);
    // null in the other modes.
    FillScaler* fillScaler() {
        return mode_ == PlacementMode::Fill || mode_ == PlacementMode::Stretch ? scaler_.get()
                                                                               : nullptr;
    }

  private:
    template <class Pixel, class T>
    void copy(int y, const T* row);

    int dw_, dh_;
    PlacementMode mode_;
    std::uint32_t color_;
    std::unique_ptr<FillScaler> scaler_;  // fill, fit, stretch
    PixelRect source_;                    // centre, tile: the part of the picture kept
    PixelRect target_;                    // where the picture lands on the monitor
    std::vector<std::uint8_t> out_;       // centre: the monitor; tile: the kept part
};

// The picture for a whole X screen: one placed picture per monitor.
class ScreenPicture {
  public:
    ScreenPicture(int w, int h, const std::vector<PixelRect>& monitors,
                  const Placement& placement = {});
    void rowRgb(int y, const std::uint8_t* rgb);
    void rowXrgb(int y, const std::uint32_t* xrgb);
    // Per monitor, in the order given: its pixels, R, G, B bytes.
    std::vector<std::vector<std::uint8_t>> finish();
    const std::vector<PixelRect>& monitors() const { return monitors_; }
    PlacedPicture& placed(std::size_t monitor) { return *scalers_[monitor]; }

  private:
    std::vector<PixelRect> monitors_;
    std::vector<std::unique_ptr<PlacedPicture>> scalers_;
};

}  // namespace murivex
