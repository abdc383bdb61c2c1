// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The properties the fuzz targets check, one function per target. Each takes the raw
// input and a scratch folder of its own, and returns "" when every property holds, or
// what broke. The fuzz targets abort on a non-empty answer; the regression tests run
// every stored input through the same functions.
namespace fuzzcheck {

// The list file: what is read, saved and read again is the same list, and the saved
// bytes are exactly its entries, each ending in CR LF. A list made of entries (the
// input split at NUL bytes, line breaks left out) survives a save and a load whole.
std::string listFileRoundTrip(const std::uint8_t* data, std::size_t size,
                              const std::string& scratch);

// The settings file: the input is a starting file and a series of writes (fields
// separated by 0xFF bytes: file, then section, key, value, ...). Every write that is
// taken is what the next read of that key returns, and no other key written before
// changes; a write that is refused leaves the file byte for byte as it was.
std::string settingsRoundTrip(const std::uint8_t* data, std::size_t size,
                              const std::string& scratch);

// JPEG to bitmap: any input converts to a bitmap whose header matches its size and
// the picture's size, or fails with a report and leaves no bitmap. Inputs declaring
// more than 4 megapixels are left out (each would take seconds; the refusal of huge
// pictures has tests of its own). The last byte chooses the colour reduction.
std::string jpegToBmp(const std::uint8_t* data, std::size_t size, const std::string& scratch);

// The X11 backend's bitmap reader: from memory and from a file it gives the same
// answer; a bitmap it takes reaches the sink as begin, every row once in order, and
// end(true), the same bytes both ways; one it does not take reaches the sink not at all.
std::string bmpReader(const std::uint8_t* data, std::size_t size, const std::string& scratch);

// GNOME's background XML reader (core/background_xml.h), properties and timed slideshows:
// any input gives the same answer twice; either wallpapers or a reason, never both; every
// wallpaper has a picture, and no name begins or ends with white space; an input past the
// size limit gives none. A slideshow read has slides of a duration above 0, each with its
// pictures, and at any time shows one of them, its next picture after that time.
std::string backgroundXml(const std::uint8_t* data, std::size_t size, const std::string& scratch);

// The picture decoders, in process as murivex-decode runs them once sandboxed (the
// same size limits; only the resource limits and the seccomp filter are the child's
// own): any input either fails with a known error kind, or gives a bitmap whose
// header matches its size, after one begin() and row counts that only grow up to the
// height. `format` names the seed corpus ("jpeg" takes the JPEG decoder alone, the
// others go through the detection by content; "svg" draws to cover 64 x 48).
std::string decodeInProcess(const std::string& format, const std::uint8_t* data, std::size_t size,
                            const std::string& scratch);

}  // namespace fuzzcheck
