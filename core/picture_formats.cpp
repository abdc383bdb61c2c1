// SPDX-License-Identifier: MIT
#include "core/picture_formats.h"

#include <array>

#include "platform/files/file_enum.h"
#include "platform/system/ascii.h"

namespace murivex {

namespace {

using namespace std::string_view_literals;

// Sorts file names into picture groups by extension, and derives from the group how an entry is
// converted. The wildcards and the full extension list come from the same table. Its order carries
// meaning, since the position of a match decides its group.
constexpr std::array kExtensions = {".bmp"sv,
                                    // The JPEG family: the first is the classic one.
                                    ".jpg"sv, ".jpeg"sv, ".jpe"sv, ".jfif"sv,
                                    // Decoded by the picture decoders.
                                    ".png"sv, ".webp"sv, ".gif"sv, ".tif"sv, ".tiff"sv, ".svg"sv,
                                    ".svgz"sv, ".avif"sv, ".heic"sv, ".heif"sv, ".jxl"sv};
// Both are positions in kExtensions and must move with it: ".jfif" at 4 is the last JPEG
// extension, ".png" at 5 the first of the others.
constexpr std::size_t kFirstJpeg = 1;
constexpr std::size_t kFirstOther = 5;

}  // namespace

PictureGroup pictureGroup(std::string_view name, bool allFormats) {
    const std::string_view extension = fileExtension(name);
    if (extension.empty()) return PictureGroup::none;
    if (equalsIgnoringAsciiCase(extension, ".bmp")) return PictureGroup::bitmap;
    if (equalsIgnoringAsciiCase(extension, ".jpg")) return PictureGroup::jpeg;
    if (!allFormats) return PictureGroup::none;
    // Starts past ".bmp", which was answered above whatever allFormats says.
    for (std::size_t i = kFirstJpeg; i < kExtensions.size(); ++i) {
        if (equalsIgnoringAsciiCase(extension, kExtensions[i]))
            return i < kFirstOther ? PictureGroup::jpeg : PictureGroup::other;
    }
    return PictureGroup::none;
}

// The span views the static table, so it stays valid for the whole run.
std::span<const std::string_view> allPictureExtensions() {
    return kExtensions;
}

std::string allPicturesWildcards() {
    std::string text;
    for (std::string_view e : kExtensions) {
        if (!text.empty()) text += ' ';
        text.append("*").append(e);
    }
    return text;
}

Conversion conversionFor(std::string_view entry, bool allFormats) {
    switch (pictureGroup(entry, allFormats)) {
        case PictureGroup::jpeg:
            return Conversion::jpeg;
        case PictureGroup::other:
            return Conversion::decoder;
        // A name the rule doesn't take also ends as Conversion::none, such as ".png" with
        // allFormats off.
        case PictureGroup::bitmap:
        case PictureGroup::none:
            break;
    }
    return Conversion::none;
}

}  // namespace murivex
