// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/bitmap/row_sink.h"
#include "platform/wallpaper/x11/scale.h"
#include "platform/wallpaper/x11/screen.h"
#include "platform/wallpaper/x11/show.h"

namespace murivex {

// Collects the rows of a picture while it is being decoded and scales them to every
// monitor of a screen on a worker thread, so the decoder never waits for the scaler
// and the picture is never held whole. Rows must come in order, each exactly once.
class X11RowCollector : public RowSink {
  public:
    // With the screen's pixel format, a picture that fills or stretches over one monitor
    // covering the whole screen is written into the screen image row by row as it is
    // scaled (see take()).
    explicit X11RowCollector(ScreenLayout layout, Placement placement = {},
                             std::optional<PixelFormat> format = {})
        : layout_(std::move(layout)), placement_(placement), format_(std::move(format)) {}
    ~X11RowCollector() override { stop(); }
    X11RowCollector(const X11RowCollector&) = delete;
    X11RowCollector& operator=(const X11RowCollector&) = delete;

    const ScreenLayout& layout() const { return layout_; }
    const Placement& placement() const { return placement_; }
    // Whether a screen image it writes is in format `f` (true when it writes none).
    bool pixelFormatIs(const PixelFormat& f) const { return !format_ || *format_ == f; }
    void begin(int width, int height) override;
    void row(int y, const std::uint8_t* rgb) override;
    // Turned into R, G, B as it is copied: one pass over the row, not two.
    void rowBgr(int y, const std::uint8_t* bgr, int width) override;
    void end(bool ok) override;

    // Waits for the worker; the scaled monitor pictures when every row arrived, or, when
    // `image` is given and the picture went straight into the screen image, that image
    // (and no pictures), with the upload that has its first rows when one was started.
    bool take(std::vector<std::vector<std::uint8_t>>& pictures, ScreenImage* image = nullptr,
              std::unique_ptr<PixmapUpload>* upload = nullptr);

    // When the picture goes straight into the screen image, `start` is asked for an upload
    // of an image of the screen's size (width, height, bytes a row) as soon as the
    // decoding begins, and the rows go up in bands as they are written, so that the
    // upload is all but done when the decoding ends. The screen image is then only a
    // band (a quarter of a megabyte) instead of the whole screen (8 MB at 1920x1080).
    using UploadStarter =
        std::function<std::unique_ptr<PixmapUpload>(int width, int height, std::size_t stride)>;
    void setUploadStarter(UploadStarter start) { startUpload_ = std::move(start); }

  private:
    struct Block {
        int firstY = 0, rows = 0;
        std::vector<std::uint8_t> data;
    };

    // Where row y is to be copied, or null when it is not taken; push() once written.
    std::uint8_t* slotFor(int y);
    void written();
    std::unique_ptr<Block> takeFree();
    void push();
    void work();
    void stop();

    static constexpr int kMaxBlocks = 64;
    ScreenLayout layout_;
    Placement placement_;
    std::optional<PixelFormat> format_;
    ScreenImage image_;  // the screen image written as rows are scaled, when it is
    UploadStarter startUpload_;
    std::unique_ptr<PixmapUpload> upload_;  // of image_, fed by the rows written
    int uploadRows_ = 1;                    // rows sent at a time while decoding
    std::mutex m_;
    std::condition_variable cv_;
    std::thread worker_;
    std::unique_ptr<ScreenPicture> picture_;
    std::deque<std::unique_ptr<Block>> full_, free_;
    std::unique_ptr<Block> current_;
    int allocated_ = 0;
    int width_ = 0, height_ = 0, blockRows_ = 1, received_ = 0;
    bool ended_ = false, ok_ = false, quit_ = false, broken_ = false;
};

}  // namespace murivex
