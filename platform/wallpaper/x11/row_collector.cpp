// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/row_collector.h"

#include <algorithm>
#include <cstring>

namespace murivex {

void X11RowCollector::begin(int width, int height) {
    stop();
    std::lock_guard lock(m_);
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    picture_ = std::make_unique<ScreenPicture>(width, height, layout_.monitors, placement_);
    image_ = {};
    const bool wholeScreen = layout_.monitors.size() == 1 &&
                             layout_.monitors[0] == PixelRect{0, 0, layout_.width, layout_.height};
    FillScaler* scaler = wholeScreen ? picture_->placed(0).fillScaler() : nullptr;
    if (format_ && scaler) {
        const std::size_t stride = screenStride(layout_.width, *format_);
        if (startUpload_) {
            upload_ = startUpload_(layout_.width, layout_.height, stride);
            if (upload_ && !upload_->ok()) upload_.reset();
        }
        // A quarter of a megabyte at a time: small enough to follow the decoder closely and
        // to keep little memory waiting, large enough that each request is worth its round
        // of the server's work (a band of a megabyte measured no faster, 0.5 MB more).
        uploadRows_ =
            std::max(1, static_cast<int>((256 * 1024u) / std::max<std::size_t>(stride, 1)));
        // Going up as they come, the rows need only a band to wait in.
        image_ = newScreenImage(layout_.width, layout_.height, *format_, upload_ ? uploadRows_ : 0);
        scaler->setRowOutput([this](int y, const std::uint8_t* rgb) {
            convertRow(*format_, rgb, layout_.width, image_.row(y));
            if (upload_ && y + 1 - upload_->rowsPut() >= uploadRows_) {
                upload_->putRows(image_, y + 1);
                if (image_.bandRows) image_.firstRow = y + 1;
            }
        });
    }
    blockRows_ = std::max(1, static_cast<int>((64 * 1024) / (static_cast<size_t>(width) * 3)));
    received_ = 0;
    ended_ = false;
    ok_ = false;
    quit_ = false;
    current_.reset();
    worker_ = std::thread([this] { work(); });
}

std::uint8_t* X11RowCollector::slotFor(int y) {
    if (!picture_ || y < 0 || y >= height_) return nullptr;
    if (!current_) current_ = takeFree();
    if (current_->rows == 0) current_->firstY = y;
    if (y != current_->firstY + current_->rows) {  // out of order: give up
        std::lock_guard lock(m_);
        broken_ = true;
        return nullptr;
    }
    return current_->data.data() +
           static_cast<size_t>(current_->rows) * static_cast<size_t>(width_) * 3;
}

void X11RowCollector::written() {
    ++current_->rows;
    ++received_;
    if (current_->rows == blockRows_) push();
}

void X11RowCollector::row(int y, const std::uint8_t* rgb) {
    if (std::uint8_t* slot = slotFor(y)) {
        std::memcpy(slot, rgb, static_cast<size_t>(width_) * 3);
        written();
    }
}

void X11RowCollector::rowBgr(int y, const std::uint8_t* bgr, int width) {
    if (width != width_) {  // not a row of the picture begun: give up
        std::lock_guard lock(m_);
        broken_ = true;
        return;
    }
    if (std::uint8_t* slot = slotFor(y)) {
        bgrToRgb(bgr, slot, static_cast<size_t>(width_));
        written();
    }
}

void X11RowCollector::end(bool ok) {
    if (!picture_) return;
    if (current_ && current_->rows > 0) push();
    std::lock_guard lock(m_);
    ended_ = true;
    ok_ = ok && received_ == height_ && !broken_;
    cv_.notify_all();
}

bool X11RowCollector::take(std::vector<std::vector<std::uint8_t>>& pictures, ScreenImage* image,
                           std::unique_ptr<PixmapUpload>* upload) {
    {
        std::lock_guard lock(m_);
        if (!picture_ || !ended_ || !ok_) return false;
    }
    if (worker_.joinable()) worker_.join();
    pictures = picture_->finish();  // the last rows of a grown picture go out now
    picture_.reset();
    if (!image_.pixels) return true;
    if (!image) return false;  // it went into the screen image, which was not asked for
    if (image_.bandRows && !upload) return false;  // most of it went up with the upload
    *image = std::move(image_);
    if (upload) *upload = std::move(upload_);
    upload_.reset();
    pictures.clear();
    return true;
}

std::unique_ptr<X11RowCollector::Block> X11RowCollector::takeFree() {
    std::unique_lock lock(m_);
    // At most a few blocks in flight: memory stays small whatever the picture.
    cv_.wait(lock, [&] { return !free_.empty() || allocated_ < kMaxBlocks; });
    if (!free_.empty()) {
        auto b = std::move(free_.front());
        free_.pop_front();
        b->rows = 0;
        return b;
    }
    ++allocated_;
    auto b = std::make_unique<Block>();
    b->data.resize(static_cast<size_t>(blockRows_) * static_cast<size_t>(width_) * 3);
    return b;
}

void X11RowCollector::push() {
    std::lock_guard lock(m_);
    full_.push_back(std::move(current_));
    cv_.notify_all();
}

void X11RowCollector::work() {
    for (;;) {
        std::unique_ptr<Block> b;
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return quit_ || !full_.empty() || ended_; });
            if (quit_) return;
            if (full_.empty()) return;  // ended and drained
            b = std::move(full_.front());
            full_.pop_front();
        }
        for (int i = 0; i < b->rows; ++i)
            picture_->rowRgb(b->firstY + i, b->data.data() + static_cast<size_t>(i) *
                                                                 static_cast<size_t>(width_) * 3);
        std::lock_guard lock(m_);
        free_.push_back(std::move(b));
        cv_.notify_all();
    }
}

void X11RowCollector::stop() {
    {
        std::lock_guard lock(m_);
        quit_ = true;
        cv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(m_);
    full_.clear();
    free_.clear();
    allocated_ = 0;
    picture_.reset();
    upload_.reset();  // an upload never taken is freed
    broken_ = false;
}

}  // namespace murivex
