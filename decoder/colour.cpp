// SPDX-License-Identifier: MIT
#include "decoder/colour.h"

#include <lcms2.h>

#include <time.h>

#include <cmath>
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

cmsHPROFILE openProfile(const std::uint8_t* icc, std::size_t size) {
    if (!icc || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
    return cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
}

// The conversion last made from a profile's bytes, and those bytes.
struct LastMade {
    std::mutex mutex;
    std::vector<std::uint8_t> profile;
    std::shared_ptr<const void> transform;
    bool grey = false;
    std::uint8_t greyLevels[256 * 3] = {};
};

LastMade& lastMade() {
    static LastMade last;
    return last;
}

}  // namespace

// The sRGB profile is made when a picture first has a profile, inside the sandbox: lcms2
// dates it, and the C library reads the time zone at its first date, a file it may no
// longer open then. Read here, before the sandbox closes.
void prepareColourConversion() {
    ::tzset();
}

ProfileData profileData(const std::uint8_t* icc, std::size_t size) {
    srgbProfile();  // lcms2's messages quietened
    cmsHPROFILE in = openProfile(icc, size);
    if (!in) return ProfileData::None;
    // As a number: a profile's signature may be none lcms2's enum names.
    const std::uint32_t space = cmsGetColorSpace(in);
    cmsCloseProfile(in);
    return space == cmsSigRgbData    ? ProfileData::Rgb
           : space == cmsSigGrayData ? ProfileData::Grey
           : space == cmsSigCmykData ? ProfileData::Cmyk
                                     : ProfileData::Other;
}

ToSrgb::ToSrgb(const std::uint8_t* icc, std::size_t size) {
    if (!icc || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max()) return;
    LastMade& last = lastMade();
    std::lock_guard lock(last.mutex);
    if (last.profile.size() == size && std::memcmp(last.profile.data(), icc, size) == 0) {
        transform_ = last.transform;
        grey_ = last.grey;
        std::memcpy(greyLevels_, last.greyLevels, sizeof greyLevels_);
        return;
    }
    if (!srgbProfile()) return;
    makeTransform(openProfile(icc, size));
    last.profile.assign(icc, icc + size);
    last.transform = transform_;
    last.grey = grey_;
    std::memcpy(last.greyLevels, greyLevels_, sizeof greyLevels_);
}

ToSrgb::ToSrgb(const Chromaticities& p, int transfer) {
    // Curves of H.273's transfer characteristics, from the coded value to linear light
    // (lcms2's parametric type 4: Y = (aX + b)^g from X = d on, cX below). The BT.709
    // family is the camera's curve of video; a still picture so marked was made to look
    // right on an sRGB display (what viewers without colour management show, and near
    // what BT.1886 displays do), so it is taken as sRGB's curve: only its primaries are
    // converted.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const double* params = nullptr;
    double gamma = 0;
    switch (transfer) {
        case 1:   // BT.709
        case 2:   // unspecified
        case 6:   // BT.601
        case 13:  // sRGB
        case 14:  // BT.2020, 10 bits
        case 15:  // BT.2020, 12 bits
            params = srgb;
            break;
        case 4:
            gamma = 2.2;
            break;
        case 5:
            gamma = 2.8;
            break;
        case 8:
            gamma = 1.0;
            break;
        default:
            return;
    }
    auto near = [](double a, double b) { return std::abs(a - b) < 0.002; };
    const bool srgbPrimaries = near(p.redX, 0.64) && near(p.redY, 0.33) && near(p.greenX, 0.30) &&
                               near(p.greenY, 0.60) && near(p.blueX, 0.15) && near(p.blueY, 0.06) &&
                               near(p.whiteX, 0.3127) && near(p.whiteY, 0.3290);
    if (srgbPrimaries && params == srgb) return;
    if (!(p.whiteY > 0 && p.redY > 0 && p.greenY > 0 && p.blueY > 0)) return;
    if (!srgbProfile()) return;
    cmsToneCurve* curve =
        params ? cmsBuildParametricToneCurve(nullptr, 4, params) : cmsBuildGamma(nullptr, gamma);
    if (!curve) return;
    const cmsCIExyY white{p.whiteX, p.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {p.redX, p.redY, 1.0}, {p.greenX, p.greenY, 1.0}, {p.blueX, p.blueY, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    makeTransform(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
}

void ToSrgb::makeTransform(void* profile) {
    cmsHPROFILE in = static_cast<cmsHPROFILE>(profile);
    if (!in) return;
    const cmsHPROFILE srgb = srgbProfile();
    // Perceptual, as a photo is meant to be seen; the matrix profiles of cameras and
    // editors (Display P3, Adobe RGB) have only the colorimetric one, which lcms2 takes
    // then.
    // As a number: a profile's signature may be none lcms2's enum names.
    const std::uint32_t space = cmsGetColorSpace(in);
    if (space == cmsSigRgbData) {
        if (cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA))
            transform_ = std::shared_ptr<const void>(
                t, [](const void* p) { cmsDeleteTransform(const_cast<void*>(p)); });
    } else if (space == cmsSigGrayData) {
        // A grey picture has 256 levels: each is converted once, and the pixels looked up.
        if (cmsHTRANSFORM levels =
                cmsCreateTransform(in, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)) {
            std::uint8_t grey[256];
            for (int i = 0; i < 256; ++i) grey[i] = static_cast<std::uint8_t>(i);
            cmsDoTransform(levels, grey, greyLevels_, 256);
            cmsDeleteTransform(levels);
            grey_ = true;
        }
    }
    cmsCloseProfile(in);
}

ToSrgb::~ToSrgb() = default;

void ToSrgb::apply(std::uint8_t* rgba, std::size_t pixels) const {
    if (grey_) {
        for (std::size_t i = 0; i < pixels; ++i, rgba += 4)
            std::memcpy(rgba, greyLevels_ + 3 * rgba[1], 3);
        return;
    }
    if (!transform_) return;
    // lcms2 counts pixels in 32 bits: a long row goes in parts.
    constexpr std::size_t kMost = std::size_t(1) << 30;
    while (pixels > 0) {
        const std::size_t n = pixels < kMost ? pixels : kMost;
        cmsDoTransform(const_cast<void*>(transform_.get()), rgba, rgba,
                       static_cast<cmsUInt32Number>(n));
        rgba += n * 4;
        pixels -= n;
    }
}

void ToSrgb::apply(std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows,
                   std::size_t stride) const {
    if (!*this) return;
    for (std::uint32_t y = 0; y < rows; ++y) apply(rgba + std::size_t(y) * stride, width);
}

CmykToSrgb::CmykToSrgb(const std::uint8_t* icc, std::size_t size, bool inverted)
    : inverted_(inverted) {
    const cmsHPROFILE srgb = srgbProfile();
    cmsHPROFILE in = srgb ? openProfile(icc, size) : nullptr;
    if (!in) return;
    if (cmsGetColorSpace(in) == cmsSigCmykData)
        transform_ = cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb,
                                        TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
}

CmykToSrgb::~CmykToSrgb() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void CmykToSrgb::apply(const std::uint8_t* cmyk, std::uint8_t* rgba, std::size_t pixels) const {
    if (transform_) {
        constexpr std::size_t kMost = std::size_t(1) << 30;
        for (std::size_t done = 0; done < pixels;) {
            const std::size_t n = pixels - done < kMost ? pixels - done : kMost;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk + 4 * done, rgba + 4 * done,
                           static_cast<cmsUInt32Number>(n));
            done += n;
        }
        for (std::size_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = 0xFF;
        return;
    }
    // The share of white each ink leaves, multiplied: (255 - ink) * (255 - K) / 255.
    const unsigned flip = inverted_ ? 0 : 255;
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgba += 4) {
        const unsigned k = cmyk[3] ^ flip;
        for (int c = 0; c < 3; ++c)
            rgba[c] = static_cast<std::uint8_t>((2 * (cmyk[c] ^ flip) * k + 255) / 510);
        rgba[3] = 0xFF;
    }
}

}  // namespace murivex::decoder
