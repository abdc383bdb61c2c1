// SPDX-License-Identifier: MIT
#include "decoder/colour.h"

#include <lcms2.h>

#include <time.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace murivex::decoder {

namespace {

// lcms2's messages would go to its default handler; a profile it refuses is only a
// picture shown without its profile.
void quiet(cmsContext, cmsUInt32Number, const char*) {}

cmsHPROFILE srgbProfile() {
    static const cmsHPROFILE srgb = [] {
        cmsSetLogErrorHandler(quiet);
        return cmsCreate_sRGBProfile();
    }();
    return srgb;
}

// The conversion from this profile to sRGB, or null.
std::shared_ptr<void> makeTransform(const std::uint8_t* icc, std::size_t size) {
    const cmsHPROFILE srgb = srgbProfile();
    if (!srgb) return nullptr;
    cmsHPROFILE in = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
    if (!in) return nullptr;
    // Perceptual, as a photo is meant to be seen; the matrix profiles of cameras and
    // editors (Display P3, Adobe RGB) have only the colorimetric one, which lcms2 takes
    // then.
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(in) == cmsSigRgbData)
        transform = cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_COPY_ALPHA);
    cmsCloseProfile(in);
    if (!transform) return nullptr;
    return std::shared_ptr<void>(transform, [](void* t) { cmsDeleteTransform(t); });
}

// The conversion last made and the profile it was made from.
struct LastMade {
    std::mutex mutex;
    std::vector<std::uint8_t> profile;
    std::shared_ptr<void> transform;
};

LastMade& lastMade() {
    static LastMade last;
    return last;
}

}  // namespace

void prepareColourConversion() {
    ::tzset();
}

ToSrgb::ToSrgb(const std::uint8_t* icc, std::size_t size) {
    if (!icc || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max()) return;
    LastMade& last = lastMade();
    std::lock_guard lock(last.mutex);
    if (last.profile.size() == size && std::memcmp(last.profile.data(), icc, size) == 0) {
        transform_ = last.transform;
        return;
    }
    transform_ = makeTransform(icc, size);
    last.profile.assign(icc, icc + size);
    last.transform = transform_;
}

ToSrgb::~ToSrgb() = default;

void ToSrgb::apply(std::uint8_t* rgba, std::size_t pixels) const {
    if (!transform_) return;
    // lcms2 counts pixels in 32 bits: a long row goes in parts.
    constexpr std::size_t kMost = std::size_t(1) << 30;
    while (pixels > 0) {
        const std::size_t n = pixels < kMost ? pixels : kMost;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_.get()), rgba, rgba,
                       static_cast<cmsUInt32Number>(n));
        rgba += n * 4;
        pixels -= n;
    }
}

void ToSrgb::apply(std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows,
                   std::size_t stride) const {
    if (!transform_) return;
    for (std::uint32_t y = 0; y < rows; ++y) apply(rgba + std::size_t(y) * stride, width);
}

}  // namespace murivex::decoder
