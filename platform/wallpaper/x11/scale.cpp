#include "platform/wallpaper/x11/scale.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace murivex {

PixelRect fillCrop(int w, int h, int dw, int dh) {
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return {};
    PixelRect r{0, 0, w, h};
    // Compare aspects exactly: w/h against dw/dh.
    long long lhs = static_cast<long long>(w) * dh, rhs = static_cast<long long>(h) * dw;
    if (lhs > rhs) {
        r.w = static_cast<int>(std::clamp<long long>((rhs + dh / 2) / dh, 1, w));
        r.x = (w - r.w) / 2;
    } else if (lhs < rhs) {
        r.h = static_cast<int>(std::clamp<long long>((lhs + dw / 2) / dw, 1, h));
        r.y = (h - r.h) / 2;
    }
    return r;
}

namespace {

std::vector<int> bounds(int from, int to) {
    std::vector<int> b(static_cast<size_t>(to) + 1);
    for (int i = 0; i <= to; ++i)
        b[static_cast<size_t>(i)] = static_cast<int>(static_cast<long long>(i) * from / to);
    return b;
}

}  // namespace

FillScaler::FillScaler(int w, int h, int dw, int dh)
    : w_(w), h_(h), dw_(dw), dh_(dh), crop_(fillCrop(w, h, dw, dh)) {
    grow_ = crop_.w < dw_ || crop_.h < dh_;
    if (grow_) {
        kept_ = std::make_unique<QImage>(crop_.w, crop_.h, QImage::Format_RGB888);
        return;
    }
    colStart_ = bounds(crop_.w, dw_);
    rowStart_ = bounds(crop_.h, dh_);
    colScale_.resize(static_cast<size_t>(dw_));
    for (int i = 0; i < dw_; ++i)
        colScale_[static_cast<size_t>(i)] =
            1.0f / static_cast<float>(colStart_[static_cast<size_t>(i) + 1] -
                                      colStart_[static_cast<size_t>(i)]);
    acc_.assign(static_cast<size_t>(dw_) * 3, 0);
    out_.assign(static_cast<size_t>(dw_) * static_cast<size_t>(dh_) * 3, 0);
}

FillScaler::~FillScaler() = default;

void FillScaler::flushRow() {
    const int rows =
        rowStart_[static_cast<size_t>(curRow_) + 1] - rowStart_[static_cast<size_t>(curRow_)];
    const float rowScale = 1.0f / static_cast<float>(rows);
    std::uint8_t* o = out_.data() + static_cast<size_t>(curRow_) * static_cast<size_t>(dw_) * 3;
    for (int i = 0; i < dw_; ++i) {
        const float s = colScale_[static_cast<size_t>(i)] * rowScale;
        for (int c = 0; c < 3; ++c) {
            std::uint64_t& a = acc_[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)];
            float v = static_cast<float>(a) * s + 0.5f;
            o[3 * i + c] = static_cast<std::uint8_t>(v >= 255.0f ? 255 : static_cast<int>(v));
            a = 0;
        }
    }
    ++curRow_;
}

template <class Pixel, class T>
void FillScaler::add(int y, const T* row) {
    const int t = y - crop_.y;
    if (t < 0 || t >= crop_.h) return;
    if (grow_) {
        std::uint8_t* dst = kept_->scanLine(t);
        for (int x = 0; x < crop_.w; ++x) {
            const T* p = row + (crop_.x + x) * Pixel::kStep;
            dst[3 * x] = Pixel::r(p);
            dst[3 * x + 1] = Pixel::g(p);
            dst[3 * x + 2] = Pixel::b(p);
        }
        return;
    }
    while (curRow_ < dh_ && t >= rowStart_[static_cast<size_t>(curRow_) + 1]) flushRow();
    if (curRow_ >= dh_) return;
    const T* p = row + crop_.x * Pixel::kStep;
    std::uint64_t* a = acc_.data();
    for (int i = 0; i < dw_; ++i) {
        const int n = colStart_[static_cast<size_t>(i) + 1] - colStart_[static_cast<size_t>(i)];
        unsigned r = 0, g = 0, b = 0;
        for (int k = 0; k < n; ++k, p += Pixel::kStep) {
            r += Pixel::r(p);
            g += Pixel::g(p);
            b += Pixel::b(p);
        }
        a[3 * i] += r;
        a[3 * i + 1] += g;
        a[3 * i + 2] += b;
    }
    if (t == crop_.h - 1) flushRow();
}

namespace {
struct Rgb888 {
    static constexpr int kStep = 3;
    static unsigned r(const std::uint8_t* p) { return p[0]; }
    static unsigned g(const std::uint8_t* p) { return p[1]; }
    static unsigned b(const std::uint8_t* p) { return p[2]; }
};
struct Xrgb32 {
    static constexpr int kStep = 1;
    static unsigned r(const std::uint32_t* p) { return (*p >> 16) & 0xFF; }
    static unsigned g(const std::uint32_t* p) { return (*p >> 8) & 0xFF; }
    static unsigned b(const std::uint32_t* p) { return *p & 0xFF; }
};
}  // namespace

void FillScaler::rowRgb(int y, const std::uint8_t* rgb) {
    add<Rgb888>(y, rgb);
}

void FillScaler::rowXrgb(int y, const std::uint32_t* xrgb) {
    add<Xrgb32>(y, xrgb);
}

std::vector<std::uint8_t> FillScaler::finish() {
    if (grow_) {
        QImage scaled = kept_->scaled(dw_, dh_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB888);
        std::vector<std::uint8_t> out(static_cast<size_t>(dw_) * static_cast<size_t>(dh_) * 3);
        for (int y = 0; y < dh_; ++y)
            std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(dw_) * 3,
                        scaled.constScanLine(y), static_cast<size_t>(dw_) * 3);
        return out;
    }
    while (curRow_ < dh_) flushRow();
    return std::move(out_);
}

ScreenPicture::ScreenPicture(int w, int h, const std::vector<PixelRect>& monitors)
    : monitors_(monitors) {
    for (const auto& m : monitors_)
        scalers_.push_back(std::make_unique<FillScaler>(w, h, m.w, m.h));
}

void ScreenPicture::rowRgb(int y, const std::uint8_t* rgb) {
    for (auto& s : scalers_) s->rowRgb(y, rgb);
}

void ScreenPicture::rowXrgb(int y, const std::uint32_t* xrgb) {
    for (auto& s : scalers_) s->rowXrgb(y, xrgb);
}

void ScreenPicture::feed(const QImage& image) {
    QImage img = image;
    if (img.hasAlphaChannel()) {
        // Transparent parts show black, as on a desktop without a background colour.
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y) {
            auto* p = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) p[x] |= 0xFF000000u;
        }
    } else if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_RGB888) {
        img = img.convertToFormat(QImage::Format_RGB32);
    }
    for (int y = 0; y < img.height(); ++y) {
        if (img.format() == QImage::Format_RGB888)
            rowRgb(y, img.constScanLine(y));
        else
            rowXrgb(y, reinterpret_cast<const std::uint32_t*>(img.constScanLine(y)));
    }
}

std::vector<std::vector<std::uint8_t>> ScreenPicture::finish() {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& s : scalers_) out.push_back(s->finish());
    return out;
}

}  // namespace murivex
