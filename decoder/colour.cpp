// SPDX-License-Identifier: MIT
#include "decoder/colour.h"

#include <lcms2.h>

#include <limits>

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

}  // namespace

void prepareColourConversion() {
    srgbProfile();
}

ToSrgb::ToSrgb(const std::uint8_t* icc, std::size_t size) {
    if (!icc || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max()) return;
    const cmsHPROFILE srgb = srgbProfile();
    if (!srgb) return;
    cmsHPROFILE in = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
    if (!in) return;
    // Perceptual, as a photo is meant to be seen; the matrix profiles of cameras and
    // editors (Display P3, Adobe RGB) have only the colorimetric one, which lcms2 takes
    // then.
    if (cmsGetColorSpace(in) == cmsSigRgbData)
        transform_ = cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                        cmsFLAGS_COPY_ALPHA);
    cmsCloseProfile(in);
}

ToSrgb::~ToSrgb() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ToSrgb::apply(std::uint8_t* rgba, std::size_t pixels) const {
    if (!transform_) return;
    // lcms2 counts pixels in 32 bits: a long row goes in parts.
    constexpr std::size_t kMost = std::size_t(1) << 30;
    while (pixels > 0) {
        const std::size_t n = pixels < kMost ? pixels : kMost;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), rgba, rgba,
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
