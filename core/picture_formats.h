// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace murivex {

// Which pictures the program takes, by file-name extension. Every decision made on a
// name (a folder scan, the picture dialog's filters, whether an entry is converted
// before the desktop gets it) asks this one table.
//
// The classic rule takes bitmaps ("*.bmp") and JPEG files ("*.jpg") and converts only
// ".jpg" entries. With "all formats" on, every extension below is taken, and every
// entry that is not a bitmap is converted into the bitmap the desktop is given.

enum class PictureGroup {
    none,    // not a picture this rule takes
    bitmap,  // ".bmp"
    jpeg,    // ".jpg"; with all formats also ".jpeg", ".jpe", ".jfif"
    other,   // with all formats only: PNG, WebP, GIF, TIFF, SVG, AVIF, HEIF, JPEG XL
};

// The group of a file name (or a path: only the text after its last "." counts, case
// ignored). A name without a dot, or a dot in a folder name only, is none.
PictureGroup pictureGroup(std::string_view name, bool allFormats);

// Every extension that all formats take, lower case with its dot, bitmaps first, then
// the JPEG ones, then the others.
std::span<const std::string_view> allPictureExtensions();

// The wildcard list of all formats for a file dialog: "*.bmp *.jpg ... *.jxl".
std::string allPicturesWildcards();

// How an entry reaches the desktop.
enum class Conversion {
    none,     // handed over as it is
    jpeg,     // decoded into the bitmap by the sandboxed decoder as a JPEG alone (jpegOnly)
    decoder,  // decoded into the bitmap by the sandboxed decoder, its format told by content
};
Conversion conversionFor(std::string_view entry, bool allFormats);

}  // namespace murivex
