// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// A picture's colours as its embedded ICC profile says, turned into sRGB (the colours
// every desktop shows a bitmap in) with lcms2. lcms2 reads the profile from the
// picture's own bytes and needs no file, so this runs inside the sandbox.
namespace murivex::decoder {

// Makes the sRGB profile the conversions go to, once: to be called before the sandbox
// closes, since lcms2 dates a profile it makes and the C library reads the time zone
// (/etc/localtime) at its first date.
void prepareColourConversion();

class ToSrgb {
  public:
    // From the profile's bytes (none: nothing to do). A profile lcms2 cannot read, or one
    // of other than RGB data (grey, CMYK), leaves the pixels as they are: such a picture
    // shows as before.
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
    void* transform_ = nullptr;
};

}  // namespace murivex::decoder
