// SPDX-License-Identifier: MIT
// Each monitor's picture placed in its part of one picture of the whole screen, for a
// desktop that keeps one picture (path_backend.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decoder/bmp_format.h"
#include "platform/bitmap/bmp_stream.h"
#include "platform/files/atomic_file.h"
#include "platform/system/paths.h"
#include "platform/wallpaper/path_backend.h"
#include "platform/wallpaper/picture_rows.h"
#include "platform/wallpaper/x11/scale.h"

namespace murivex {
namespace {

void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The composed picture as the bitmap file it is written as: 24 bits, bottom-up, so that the
// monitors' rows are placed straight into the file's bytes.
class Canvas {
  public:
    Canvas(int width, int height, std::uint32_t color)
        : width_(width),
          height_(height),
          stride_(bmpRowSize(std::uint64_t(width), 24)),
          file_(bmpFileSize(std::uint64_t(width), std::uint64_t(height), 24), '\0') {
        auto* h = reinterpret_cast<std::uint8_t*>(file_.data());
        h[0] = 'B';
        h[1] = 'M';
        putLe32(h + 2, static_cast<std::uint32_t>(file_.size()));
        putLe32(h + 10, static_cast<std::uint32_t>(bmpPixelOffset(24)));
        putLe32(h + 14, 40);
        putLe32(h + 18, static_cast<std::uint32_t>(width));
        putLe32(h + 22, static_cast<std::uint32_t>(height));
        putLe16(h + 26, 1);
        putLe16(h + 28, 24);
        putLe32(h + 34, static_cast<std::uint32_t>(stride_ * std::uint64_t(height)));
        const std::uint8_t bgr[3] = {std::uint8_t(color), std::uint8_t(color >> 8),
                                     std::uint8_t(color >> 16)};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) std::memcpy(at(x, y), bgr, 3);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixel (x, y), y from the top, as B, G, R.
    std::uint8_t* at(int x, int y) {
        return reinterpret_cast<std::uint8_t*>(file_.data()) + bmpPixelOffset(24) +
               std::size_t(height_ - 1 - y) * stride_ + std::size_t(x) * 3;
    }
    // `count` R, G, B pixels at (x, y).
    void putRgb(int x, int y, const std::uint8_t* rgb, int count) {
        std::uint8_t* out = at(x, y);
        for (int i = 0; i < count; ++i, out += 3, rgb += 3) {
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
        }
    }
    const std::string& file() const { return file_; }

  private:
    int width_, height_;
    std::uint64_t stride_;
    std::string file_;
};

// One picture placed on a monitor of its own, as its rows come.
class PlacedRows : public RowSink {
  public:
    PlacedRows(int width, int height, const Placement& placement)
        : monitor_{0, 0, width, height}, placement_(placement) {}
    void begin(int width, int height) override {
        picture_.emplace(width, height, std::vector<PixelRect>{monitor_}, placement_);
    }
    void row(int y, const std::uint8_t* rgb) override { picture_->rowRgb(y, rgb); }
    void end(bool) override {}
    // The monitor's pixels, R, G, B.
    std::vector<std::uint8_t> finish() {
        return picture_ ? picture_->finish().front() : std::vector<std::uint8_t>();
    }

  private:
    PixelRect monitor_;
    Placement placement_;
    std::optional<ScreenPicture> picture_;
};

// The last composed picture's parts of the monitors that keep theirs, copied into the canvas
// as its rows come, when it has the canvas's size.
class KeptParts : public RowSink {
  public:
    KeptParts(Canvas& canvas, std::vector<WallpaperMonitor> kept)
        : canvas_(canvas), kept_(std::move(kept)) {}
    void begin(int width, int height) override {
        sameSize_ = width == canvas_.width() && height == canvas_.height();
    }
    void row(int y, const std::uint8_t* rgb) override {
        if (!sameSize_) return;
        for (const WallpaperMonitor& m : kept_)
            if (y >= m.y && y < m.y + m.height)
                canvas_.putRgb(m.x, y, rgb + std::size_t(m.x) * 3, m.width);
    }
    void end(bool) override {}

  private:
    Canvas& canvas_;
    std::vector<WallpaperMonitor> kept_;
    bool sameSize_ = false;
};

}  // namespace

std::string composeMonitorPictures(const std::vector<WallpaperMonitor>& monitors,
                                   const std::vector<std::string>& paths,
                                   const Placement& placement, const std::string& composed) {
    int width = 0, height = 0;
    for (const auto& m : monitors) {
        width = std::max(width, m.x + m.width);
        height = std::max(height, m.y + m.height);
    }
    Canvas canvas(width, height, placement.color);
    std::vector<WallpaperMonitor> kept;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (i >= paths.size() || paths[i].empty()) kept.push_back(monitors[i]);
    if (!kept.empty()) {
        // Ours, a plain bitmap; anything else there (or nothing) leaves the colour.
        KeptParts parts(canvas, kept);
        streamPlainBmp(composed, parts);
    }
    for (std::size_t i = 0; i < monitors.size() && i < paths.size(); ++i) {
        const WallpaperMonitor& m = monitors[i];
        if (paths[i].empty()) continue;
        PlacedRows rows(m.width, m.height, placement);
        // Upright, as a photo was taken; a drawing drawn for its monitor.
        DecodeRequest decode;
        decode.asTaken = true;
        decode.boxWidth = m.width;
        decode.boxHeight = m.height;
        if (std::string why = readPictureRows(paths[i], rows, decode); !why.empty()) return why;
        const std::vector<std::uint8_t> rgb = rows.finish();
        if (rgb.size() < std::size_t(m.width) * std::size_t(m.height) * 3)
            return "cannot read a picture in " + paths[i] + ": it has no rows";
        for (int y = 0; y < m.height; ++y)
            canvas.putRgb(m.x, m.y + y, rgb.data() + std::size_t(y) * m.width * 3, m.width);
    }
    const std::string folder = composed.substr(0, composed.rfind('/'));
    if (!makeFolders(folder) || !replaceFileAtomically(composed, canvas.file()))
        return "cannot write " + composed;
    return {};
}

}  // namespace murivex
