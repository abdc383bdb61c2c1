// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A picture's colours as its embedded ICC profile says, turned into sRGB (the colours
// every desktop shows a bitmap in) with lcms2. lcms2 reads the profile from the
// picture's own bytes and needs no file, so this runs inside the sandbox.
namespace murivex::decoder {

// Makes the sRGB profile the conversions go to, once: to be called before the sandbox
// closes, since lcms2 dates a profile it makes and the C library reads the time zone
// (/etc/localtime) at its first date.
void prepareColourConversion();

// The kind of data a profile describes; None for no profile or one lcms2 cannot read.
enum class ProfileData { None, Rgb, Grey, Cmyk, Other };
ProfileData profileData(const std::uint8_t* icc, std::size_t size);

// RGB primaries and white point in CIE xy, with a transfer by its number in H.273
// (HEIF's nclx box): what a picture without an ICC profile says of its colours.
struct Chromaticities {
    double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};

class ToSrgb {
  public:
    // From the profile's bytes (none: nothing to do). An RGB profile converts the colours;
    // a grey one the grey levels of pixels whose R, G and B are equal (a grey picture
    // given as RGB), by its tone curve. A profile lcms2 cannot read, or one of other data
    // (CMYK, whose samples are gone once a picture is RGB: CmykToSrgb), leaves the pixels
    // as they are: such a picture shows as before. The conversion last made is kept with
    // its profile's bytes, and taken again for the same bytes: lcms2 takes milliseconds to
    // make one (27 million instructions for Display P3, most in optimising it), far more
    // than the decoding of a small picture.
    ToSrgb(const std::uint8_t* icc, std::size_t size);
    // From primaries and a transfer. Nothing to do for sRGB's own (BT.709 primaries with
    // the sRGB curve, BT.709's or unspecified), nor for a transfer with no curve here (PQ
    // and HLG are high dynamic range, beyond an 8-bit sRGB bitmap).
    ToSrgb(const Chromaticities& primaries, int transfer);
    ~ToSrgb();
    ToSrgb(const ToSrgb&) = delete;
    ToSrgb& operator=(const ToSrgb&) = delete;

    // Whether there is a conversion to do.
    explicit operator bool() const { return transform_ != nullptr || grey_; }

    // Converts `pixels` R, G, B, A pixels in place, alpha untouched; nothing without a
    // conversion.
    void apply(std::uint8_t* rgba, std::size_t pixels) const;
    // Each of `rows` rows, `stride` bytes apart, of `width` pixels.
    void apply(std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows,
               std::size_t stride) const;

  private:
    void makeTransform(void* profile);

    std::shared_ptr<const void> transform_;
    // A grey profile: its 256 levels in sRGB, R, G, B each.
    bool grey_ = false;
    std::uint8_t greyLevels_[256 * 3] = {};
};

// CMYK samples (4 bytes a pixel, K last) turned into sRGB R, G, B, A (opaque): through
// the picture's CMYK profile where it has one lcms2 reads; otherwise by the common naive
// rule R = (1 - C)(1 - K), G = (1 - M)(1 - K), B = (1 - Y)(1 - K). `inverted` samples are
// stored as 255 minus the ink (Adobe's JPEG writers, told by their APP14 segment).
class CmykToSrgb {
  public:
    CmykToSrgb(const std::uint8_t* icc, std::size_t size, bool inverted);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    // Whether the conversion goes through a profile.
    bool profiled() const { return transform_ != nullptr; }
    void apply(const std::uint8_t* cmyk, std::uint8_t* rgba, std::size_t pixels) const;

  private:
    void* transform_ = nullptr;
    bool inverted_;
};

}  // namespace murivex::decoder
