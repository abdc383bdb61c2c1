// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A picture's colours as its embedded ICC profile says, turned into sRGB (the colours
// every desktop shows a bitmap in) with lcms2. lcms2 reads the profile from the
// picture's own bytes and needs no file, so this runs inside the sandbox.
namespace murivex::decoder {

// To be called before the sandbox closes. The sRGB profile the conversions go to is made
// only when a picture first has a profile (most have none, and making it costs about a
// million instructions); lcms2 dates a profile it makes, and the C library reads the time
// zone (/etc/localtime) at its first date, which the sandbox would forbid: it is read now.
void prepareColourConversion();

class ToSrgb {
  public:
    // From the profile's bytes (none: nothing to do). A profile lcms2 cannot read, or one
    // of other than RGB data (grey, CMYK), leaves the pixels as they are: such a picture
    // shows as before. The conversion last made is kept with its profile's bytes, and
    // taken again for the same bytes: lcms2 takes milliseconds to make one (27 million
    // instructions for Display P3, most in optimising it), far more than the decoding of
    // a small picture.
    ToSrgb(const std::uint8_t* icc, std::size_t size);
    ~ToSrgb();
    ToSrgb(const ToSrgb&) = delete;
    ToSrgb& operator=(const ToSrgb&) = delete;

    // Whether there is a conversion to do.
    explicit operator bool() const { return transform_ != nullptr; }

    // Converts `pixels` R, G, B, A pixels in place, alpha untouched; nothing without a
    // conversion.
    void apply(std::uint8_t* rgba, std::size_t pixels) const;
    // Each of `rows` rows, `stride` bytes apart, of `width` pixels.
    void apply(std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows,
               std::size_t stride) const;

  private:
    std::shared_ptr<void> transform_;
};

}  // namespace murivex::decoder
