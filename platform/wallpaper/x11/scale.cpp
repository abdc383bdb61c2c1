// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/scale.h"

#include "platform/system/cpu_clones.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// acc[x] += bytes[x]: the shrinking scaler's inner loop, a byte widened and added at a
// time. Built for AVX2 as well (eight at once instead of four), chosen at start-up.
MURIVEX_AVX2_CLONES
void addBytes(std::uint32_t* __restrict acc, const std::uint8_t* __restrict bytes, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) acc[x] += bytes[x];
}

// acc[x] = bytes[x]: a box's first row, so that no sum is ever cleared.
MURIVEX_AVX2_CLONES
void setBytes(std::uint32_t* __restrict acc, const std::uint8_t* __restrict bytes, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) acc[x] = bytes[x];
}

#if defined(__SSE2__)
// A target row from the column sums `col` (R, G, B for each source column): pixel i is
// the mean of the box of columns [bounds[i], bounds[i + 1]). A box's three sums are one
// register: each of its columns loaded whole, the next column's red (or a spare element)
// in the fourth lane, never used; then the same float arithmetic as the scalar path,
// four lanes at a time, so the same bytes. The output row has a spare byte: each pixel
// is stored as four bytes, the fourth overwritten by the next pixel.
void storePixel(__m128i sums, float scale, std::uint8_t* o) {
    const __m128 v = _mm_min_ps(
        _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sums), _mm_set1_ps(scale)), _mm_set1_ps(0.5f)),
        _mm_set1_ps(255.0f));
    __m128i bytes = _mm_cvttps_epi32(v);
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    const std::int32_t rgb = _mm_cvtsi128_si32(bytes);
    std::memcpy(o, &rgb, 4);
}

__m128i columnSums(const std::uint32_t* c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
}

// Any box widths.
void boxRowAny(const std::uint32_t* col, const int* bounds, const float* colScale, float rowScale,
               int n, std::uint8_t* o) {
    for (int i = 0; i < n; ++i) {
        __m128i a = _mm_setzero_si128();
        for (const std::uint32_t *c = col + 3 * bounds[i], *end = col + 3 * bounds[i + 1]; c != end;
             c += 3)
            a = _mm_add_epi32(a, columnSums(c));
        storePixel(a, colScale[i] * rowScale, o + 3 * i);
    }
}

// Every box K columns wide, or, with Wide, K or K + 1: the columns added without a loop,
// the (K + 1)th masked out where the box has K (it may lie past the last column: the
// sums have four spare elements).
template <int K, bool Wide>
void boxRowOf(const std::uint32_t* col, const int* bounds, const float* colScale, float rowScale,
              int n, std::uint8_t* o) {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t* c = col + 3 * bounds[i];
        __m128i a = columnSums(c);
        for (int k = 1; k < K; ++k) a = _mm_add_epi32(a, columnSums(c + 3 * k));
        if constexpr (Wide) {
            const __m128i more = _mm_set1_epi32(-(bounds[i + 1] - bounds[i] - K));
            a = _mm_add_epi32(a, _mm_and_si128(more, columnSums(c + 3 * K)));
        }
        storePixel(a, colScale[i] * rowScale, o + 3 * i);
    }
}

using BoxRow = decltype(&boxRowAny);

// The row makers without a loop: [K - 1][wide] for boxes of K columns (K = 1 to 6), or
// K or K + 1 where wide.
template <int... K>
constexpr std::array<std::array<BoxRow, 2>, sizeof...(K)> unrolledBoxRows(
    std::integer_sequence<int, K...>) {
    return {{{boxRowOf<K + 1, false>, boxRowOf<K + 1, true>}...}};
}
constexpr auto kUnrolledBoxRows = unrolledBoxRows(std::make_integer_sequence<int, 6>{});
#endif

// Growing `from` pixels to `to`: for each target pixel the source pixel at or left of
// its centre and the weight, out of 256, of the next one. Target centres map onto source
// centres; past the outer centres the edge pixel repeats.
struct Tap {
    int index;
    unsigned weight;
};

std::vector<Tap> growTaps(int from, int to) {
    std::vector<Tap> taps(static_cast<size_t>(to));
    const long long step = (static_cast<long long>(from) << 16) / to;
    long long at = 0x8000LL * from / to - 0x8000;  // 16.16 fixed point
    for (int i = 0; i < to; ++i, at += step) {
        const long long pos = at >> 16;
        Tap& t = taps[static_cast<size_t>(i)];
        if (pos < 0) {
            t = {0, 0};
        } else if (pos >= from - 1) {
            t = {from - 1, 0};
        } else {
            t = {static_cast<int>(pos), static_cast<unsigned>((at >> 8) & 0xFF)};
        }
    }
    return taps;
}

std::vector<int> bounds(int from, int to) {
    std::vector<int> b(static_cast<size_t>(to) + 1);
    for (int i = 0; i <= to; ++i)
        b[static_cast<size_t>(i)] = static_cast<int>(static_cast<long long>(i) * from / to);
    return b;
}

}  // namespace

FillScaler::FillScaler(int w, int h, int dw, int dh)
    : FillScaler(w, h, dw, dh, fillCrop(w, h, dw, dh)) {}

FillScaler::FillScaler(int w, int h, int dw, int dh, PixelRect crop)
    : w_(w), h_(h), dw_(dw), dh_(dh), crop_(crop) {
    grow_ = crop_.w < dw_ || crop_.h < dh_;
    if (grow_) {
        kept_.resize(static_cast<size_t>(crop_.w) * static_cast<size_t>(crop_.h) * 3);
        return;
    }
    colStart_ = bounds(crop_.w, dw_);
    rowStart_ = bounds(crop_.h, dh_);
    colScale_.resize(static_cast<size_t>(dw_));
    for (int i = 0; i < dw_; ++i)
        colScale_[static_cast<size_t>(i)] =
            1.0f / static_cast<float>(colStart_[static_cast<size_t>(i) + 1] -
                                      colStart_[static_cast<size_t>(i)]);
    // Spare elements and a spare byte: the four-lane box sums read past a row's last
    // column and write one byte past its last pixel.
    colAcc_.assign(static_cast<size_t>(crop_.w) * 3 + 4, 0);
    row_.resize(static_cast<size_t>(dw_) * 3 + 1);
    int narrowest = crop_.w, widest = 0, tallest = 0;
    for (int i = 0; i < dw_; ++i) {
        const int width = colStart_[static_cast<size_t>(i) + 1] - colStart_[static_cast<size_t>(i)];
        narrowest = std::min(narrowest, width);
        widest = std::max(widest, width);
    }
    for (int i = 0; i < dh_; ++i)
        tallest = std::max(
            tallest, rowStart_[static_cast<size_t>(i) + 1] - rowStart_[static_cast<size_t>(i)]);
#if defined(__SSE2__)
    // Four 32-bit lanes when every box's sums fit 31 bits; the commonest widths without a
    // loop (a 2:1 shrink is two columns a box; 6000 to 1920, three or four).
    if (static_cast<long long>(widest) * tallest * 255 <= 0x7FFFFFFFLL) {
        // Box widths are the ratio's floor or ceiling: never more than one apart.
        const bool unrolled = widest - narrowest <= 1 && narrowest >= 1 &&
                              narrowest <= static_cast<int>(kUnrolledBoxRows.size());
        boxRow_ = unrolled
                      ? kUnrolledBoxRows[static_cast<size_t>(narrowest) - 1][widest > narrowest]
                      : boxRowAny;
    }
#endif
    same_ = crop_.w == dw_ && crop_.h == dh_;
}

FillScaler::~FillScaler() = default;

void FillScaler::putRow(const std::uint8_t* rgb) {
    if (output_) {
        output_(curRow_, rgb);
    } else {
        if (out_.capacity() == 0)
            out_.reserve(static_cast<size_t>(dw_) * static_cast<size_t>(dh_) * 3);
        out_.insert(out_.end(), rgb, rgb + static_cast<size_t>(dw_) * 3);
    }
    ++curRow_;
}

void FillScaler::flushRow() {
    const int rows =
        rowStart_[static_cast<size_t>(curRow_) + 1] - rowStart_[static_cast<size_t>(curRow_)];
    const float rowScale = 1.0f / static_cast<float>(rows);
    // A box none of whose rows came (a picture cut short) is black, as its sums are 0.
    if (accEmpty_) std::fill(colAcc_.begin(), colAcc_.end(), 0u);
    std::uint8_t* o = row_.data();
    const std::uint32_t* col = colAcc_.data();
#if defined(__SSE2__)
    if (boxRow_) {
        boxRow_(col, colStart_.data(), colScale_.data(), rowScale, dw_, o);
    } else
#endif
    {
        for (int i = 0; i < dw_; ++i) {
            const float s = colScale_[static_cast<size_t>(i)] * rowScale;
            // The box's columns, each already summed over the box's rows. Signed sums:
            // their conversion to float is one instruction (an unsigned one branches).
            std::int64_t a[3] = {0, 0, 0};
            for (int x = colStart_[static_cast<size_t>(i)];
                 x < colStart_[static_cast<size_t>(i) + 1]; ++x)
                for (int c = 0; c < 3; ++c)
                    a[c] += col[3 * static_cast<size_t>(x) + static_cast<size_t>(c)];
            for (int c = 0; c < 3; ++c) {
                float v = static_cast<float>(a[c]) * s + 0.5f;
                o[3 * i + c] = static_cast<std::uint8_t>(v >= 255.0f ? 255 : static_cast<int>(v));
            }
        }
    }
    accEmpty_ = true;
    putRow(row_.data());
}

template <class Pixel, class T>
void FillScaler::add(int y, const T* row) {
    const int t = y - crop_.y;
    if (t < 0 || t >= crop_.h) return;
    if (grow_) {
        std::uint8_t* dst =
            kept_.data() + static_cast<size_t>(t) * static_cast<size_t>(crop_.w) * 3;
        for (int x = 0; x < crop_.w; ++x) {
            const T* p = row + (crop_.x + x) * Pixel::kStep;
            dst[3 * x] = Pixel::r(p);
            dst[3 * x + 1] = Pixel::g(p);
            dst[3 * x + 2] = Pixel::b(p);
        }
        return;
    }
    const T* p = row + crop_.x * Pixel::kStep;
    if (same_) {  // already the target's size: copied as it is
        while (curRow_ < t) flushRow();
        if (curRow_ != t) return;
        if constexpr (Pixel::kStep == 3) {
            putRow(p);
        } else {
            for (int i = 0; i < dw_; ++i, p += Pixel::kStep) {
                row_[3 * static_cast<size_t>(i)] = static_cast<std::uint8_t>(Pixel::r(p));
                row_[3 * static_cast<size_t>(i) + 1] = static_cast<std::uint8_t>(Pixel::g(p));
                row_[3 * static_cast<size_t>(i) + 2] = static_cast<std::uint8_t>(Pixel::b(p));
            }
            putRow(row_.data());
        }
        return;
    }
    while (curRow_ < dh_ && t >= rowStart_[static_cast<size_t>(curRow_) + 1]) flushRow();
    if (curRow_ >= dh_) return;
    // Each source column summed down the box's rows: one add a byte, in a loop the compiler
    // vectorises; the columns of each box are summed once, when its row is flushed.
    std::uint32_t* col = colAcc_.data();
    if constexpr (Pixel::kStep == 3) {
        (accEmpty_ ? setBytes : addBytes)(col, p, static_cast<std::size_t>(crop_.w) * 3);
    } else {
        if (accEmpty_) std::fill(colAcc_.begin(), colAcc_.end(), 0u);
        for (int x = 0; x < crop_.w; ++x, p += Pixel::kStep, col += 3) {
            col[0] += Pixel::r(p);
            col[1] += Pixel::g(p);
            col[2] += Pixel::b(p);
        }
    }
    accEmpty_ = false;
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
    if (grow_) return grow();
    while (curRow_ < dh_) flushRow();
    return std::move(out_);
}

std::vector<std::uint8_t> FillScaler::grow() const {
    const std::vector<Tap> cols = growTaps(crop_.w, dw_), rows = growTaps(crop_.h, dh_);
    const size_t srcStride = static_cast<size_t>(crop_.w) * 3;
    const size_t dstStride = static_cast<size_t>(dw_) * 3;
    // A source row blended across to the target's width, x 256 (at most 65280). Blending
    // across first and down after gives the same sums as down first: every target
    // pixel is its four source pixels times their weights, rounded once at the end.
    const auto widen = [&](int index, std::vector<std::uint16_t>& wide) {
        const std::uint8_t* src = kept_.data() + static_cast<size_t>(index) * srcStride;
        for (int x = 0; x < dw_; ++x) {
            const Tap c = cols[static_cast<size_t>(x)];
            const std::uint8_t* p = src + static_cast<size_t>(c.index) * 3;
            const std::uint8_t* q = c.weight ? p + 3 : p;
            for (int k = 0; k < 3; ++k)
                wide[3 * static_cast<size_t>(x) + static_cast<size_t>(k)] =
                    static_cast<std::uint16_t>(p[k] * (256 - c.weight) + q[k] * c.weight);
        }
    };
    // The two widened source rows around the current target row, each made once.
    std::vector<std::uint16_t> upper(dstStride), lower(dstStride);
    int upperIndex = -1, lowerIndex = -1;
    // Rows are appended in order: nothing is written twice (no zeroing first).
    std::vector<std::uint8_t> out;
    if (!output_) out.reserve(dstStride * static_cast<size_t>(dh_));
    std::vector<std::uint8_t> line(dstStride);
    for (int y = 0; y < dh_; ++y) {
        const Tap r = rows[static_cast<size_t>(y)];
        if (y == 0 || r.index != rows[static_cast<size_t>(y) - 1].index ||
            r.weight != rows[static_cast<size_t>(y) - 1].weight) {
            if (upperIndex != r.index) {
                if (lowerIndex == r.index) {
                    upper.swap(lower);
                    std::swap(upperIndex, lowerIndex);
                } else {
                    widen(r.index, upper);
                    upperIndex = r.index;
                }
            }
            if (r.weight && lowerIndex != r.index + 1) {
                widen(r.index + 1, lower);
                lowerIndex = r.index + 1;
            }
            const std::uint16_t* a = upper.data();
            const std::uint16_t* b = r.weight ? lower.data() : a;
            const std::uint32_t wa = 256 - r.weight, wb = r.weight;
            for (size_t i = 0; i < dstStride; ++i)
                line[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + 0x8000) >> 16);
        }
        // (or the same blend as the row above)
        if (output_)
            output_(y, line.data());
        else
            out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

PixelRect fitSize(int w, int h, int dw, int dh) {
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return {};
    const long long lhs = static_cast<long long>(w) * dh, rhs = static_cast<long long>(h) * dw;
    if (lhs > rhs)  // wider than the area: its whole width, bars above and below
        return {0, 0, dw, static_cast<int>(std::clamp<long long>((rhs + w / 2) / w, 1, dh))};
    if (lhs < rhs)
        return {0, 0, static_cast<int>(std::clamp<long long>((lhs + h / 2) / h, 1, dw)), dh};
    return {0, 0, dw, dh};
}

namespace {

// One axis of a centred, unscaled picture: the part of `from` that shows on `to`, and
// where it lands.
void centreAxis(int from, int to, int& sourceStart, int& length, int& targetStart) {
    length = std::min(from, to);
    sourceStart = (from - length) / 2;
    targetStart = (to - length) / 2;
}

std::vector<std::uint8_t> filled(int w, int h, std::uint32_t color) {
    std::vector<std::uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const std::uint8_t rgb[3] = {redOf(color), greenOf(color), blueOf(color)};
    if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
        std::memset(out.data(), rgb[0], out.size());
    } else {
        for (size_t i = 0; i < out.size(); i += 3) std::memcpy(&out[i], rgb, 3);
    }
    return out;
}

}  // namespace

PlacedPicture::PlacedPicture(int w, int h, int dw, int dh, PlacementMode mode, std::uint32_t color)
    : dw_(dw), dh_(dh), mode_(mode), color_(color) {
    switch (mode_) {
        case PlacementMode::Fill:
            scaler_ = std::make_unique<FillScaler>(w, h, dw, dh);
            break;
        case PlacementMode::Stretch:
            scaler_ = std::make_unique<FillScaler>(w, h, dw, dh, PixelRect{0, 0, w, h});
            break;
        case PlacementMode::Fit: {
            const PixelRect size = fitSize(w, h, dw, dh);
            target_ = {(dw - size.w) / 2, (dh - size.h) / 2, size.w, size.h};
            scaler_ = std::make_unique<FillScaler>(w, h, size.w, size.h, PixelRect{0, 0, w, h});
            break;
        }
        case PlacementMode::Center:
            centreAxis(w, dw, source_.x, source_.w, target_.x);
            centreAxis(h, dh, source_.y, source_.h, target_.y);
            target_.w = source_.w;
            target_.h = source_.h;
            out_ = filled(dw, dh, color);
            break;
        case PlacementMode::Tile:
            source_ = {0, 0, std::min(w, dw), std::min(h, dh)};
            target_ = {0, 0, dw, dh};
            out_.resize(static_cast<size_t>(source_.w) * static_cast<size_t>(source_.h) * 3);
            break;
    }
}

template <class Pixel, class T>
void PlacedPicture::copy(int y, const T* row) {
    const int t = y - source_.y;
    if (t < 0 || t >= source_.h) return;
    std::uint8_t* dst;
    if (mode_ == PlacementMode::Center)
        dst = out_.data() + (static_cast<size_t>(target_.y + t) * static_cast<size_t>(dw_) +
                             static_cast<size_t>(target_.x)) *
                                3;
    else
        dst = out_.data() + static_cast<size_t>(t) * static_cast<size_t>(source_.w) * 3;
    const T* p = row + source_.x * Pixel::kStep;
    for (int x = 0; x < source_.w; ++x, p += Pixel::kStep) {
        dst[3 * x] = static_cast<std::uint8_t>(Pixel::r(p));
        dst[3 * x + 1] = static_cast<std::uint8_t>(Pixel::g(p));
        dst[3 * x + 2] = static_cast<std::uint8_t>(Pixel::b(p));
    }
}

void PlacedPicture::rowRgb(int y, const std::uint8_t* rgb) {
    if (scaler_)
        scaler_->rowRgb(y, rgb);
    else
        copy<Rgb888>(y, rgb);
}

void PlacedPicture::rowXrgb(int y, const std::uint32_t* xrgb) {
    if (scaler_)
        scaler_->rowXrgb(y, xrgb);
    else
        copy<Xrgb32>(y, xrgb);
}

std::vector<std::uint8_t> PlacedPicture::finish() {
    switch (mode_) {
        case PlacementMode::Fill:
        case PlacementMode::Stretch:
            return scaler_->finish();
        case PlacementMode::Fit: {
            std::vector<std::uint8_t> out = filled(dw_, dh_, color_);
            const std::vector<std::uint8_t> picture = scaler_->finish();
            const size_t rowBytes = static_cast<size_t>(target_.w) * 3;
            for (int y = 0; y < target_.h; ++y)
                std::memcpy(
                    out.data() + (static_cast<size_t>(target_.y + y) * static_cast<size_t>(dw_) +
                                  static_cast<size_t>(target_.x)) *
                                     3,
                    picture.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
            return out;
        }
        case PlacementMode::Center:
            return std::move(out_);
        case PlacementMode::Tile: {
            std::vector<std::uint8_t> out(static_cast<size_t>(dw_) * static_cast<size_t>(dh_) * 3);
            if (source_.w <= 0 || source_.h <= 0) return out;
            const size_t tileRow = static_cast<size_t>(source_.w) * 3;
            const size_t outRow = static_cast<size_t>(dw_) * 3;
            for (int y = 0; y < dh_; ++y) {
                std::uint8_t* o = out.data() + static_cast<size_t>(y) * outRow;
                const std::uint8_t* t = out_.data() + static_cast<size_t>(y % source_.h) * tileRow;
                for (size_t x = 0; x < outRow; x += tileRow)
                    std::memcpy(o + x, t, std::min(tileRow, outRow - x));
            }
            return out;
        }
    }
    return {};
}

ScreenPicture::ScreenPicture(int w, int h, const std::vector<PixelRect>& monitors,
                             const Placement& placement)
    : monitors_(monitors) {
    for (const auto& m : monitors_)
        scalers_.push_back(
            std::make_unique<PlacedPicture>(w, h, m.w, m.h, placement.mode, placement.color));
}

void ScreenPicture::rowRgb(int y, const std::uint8_t* rgb) {
    for (auto& s : scalers_) s->rowRgb(y, rgb);
}

void ScreenPicture::rowXrgb(int y, const std::uint32_t* xrgb) {
    for (auto& s : scalers_) s->rowXrgb(y, xrgb);
}

std::vector<std::vector<std::uint8_t>> ScreenPicture::finish() {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& s : scalers_) out.push_back(s->finish());
    return out;
}

}  // namespace murivex
