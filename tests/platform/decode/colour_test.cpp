// SPDX-License-Identifier: MIT
// ToSrgb keeps the conversion it made last and takes it again for the same profile: every
// picture must still be turned by its own profile, whatever came before it.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <vector>

#include "decoder/colour.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// An RGB matrix profile with these primaries (D65 white, gamma 2.2), as its file's bytes.
Pixels profileBytes(const cmsCIExyYTRIPLE& primaries) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Pixels bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

const Pixels& displayP3() {
    static const Pixels p = profileBytes({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}});
    return p;
}

const Pixels& adobeRgb() {
    static const Pixels p = profileBytes({{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}});
    return p;
}

// Saturated and pale colours, and alpha that must stay as it is.
Pixels samplePixels() {
    return {210, 70, 50,  255, 20,  200, 40,  128, 30, 40,
            220, 0,  128, 128, 128, 255, 250, 240, 10, 77};
}

// The pixels as a conversion made here, alone, turns them.
Pixels reference(const Pixels& icc) {
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_COPY_ALPHA);
    Pixels p = samplePixels();
    cmsDoTransform(t, p.data(), p.data(), static_cast<cmsUInt32Number>(p.size() / 4));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(in);
    return p;
}

Pixels converted(const Pixels* icc) {
    const murivex::decoder::ToSrgb toSrgb(icc ? icc->data() : nullptr, icc ? icc->size() : 0);
    Pixels p = samplePixels();
    toSrgb.apply(p.data(), p.size() / 4);
    return p;
}

TEST(ColourTest, EachPictureIsTurnedByItsOwnProfile) {
    murivex::decoder::prepareColourConversion();
    // The two profiles differ only in their primaries: files of one size.
    ASSERT_EQ(displayP3().size(), adobeRgb().size());
    ASSERT_NE(displayP3(), adobeRgb());
    const Pixels p3 = reference(displayP3()), adobe = reference(adobeRgb());
    ASSERT_NE(p3, adobe);
    ASSERT_NE(p3, samplePixels());
    // The first half of a profile's 128-byte header: lcms2 cannot read it.
    const Pixels cut(displayP3().begin(), displayP3().begin() + 64);
    const std::vector<std::pair<const Pixels*, const Pixels*>> steps{
        {&displayP3(), &p3}, {&displayP3(), &p3}, {&adobeRgb(), &adobe}, {nullptr, nullptr},
        {&displayP3(), &p3}, {&cut, nullptr},     {&displayP3(), &p3},   {&adobeRgb(), &adobe}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [icc, expected] = steps[i];
        EXPECT_EQ(converted(icc), expected ? *expected : samplePixels());
    }
}

}  // namespace
