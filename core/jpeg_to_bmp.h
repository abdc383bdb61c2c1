// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/bitmap/bmp_format.h"
#include "platform/bitmap/row_sink.h"

namespace murivex {

struct ConvertOptions {
    // The display runs at 8 bits per pixel or fewer: colour pictures go through the
    // two-pass quantiser (236 colours, Floyd-Steinberg) into an 8-bit bitmap.
    bool reduceColors = false;
    // Optional consumer of the decoded rows (RGB triples, top row first). begin() is
    // called once the bitmap file exists and the first row is about to be decoded;
    // every begin() is followed by exactly one end(ok).
    RowSink* sink = nullptr;
    // "Monitoring/AllFormats": every format of picture_formats.h is converted, not only
    // ".jpg" (see conversionFor).
    bool allFormats = false;
    // The size a drawing (SVG) is drawn to fit: the largest monitor; 0: its own size.
    int boxWidth = 0;
    int boxHeight = 0;
    // "Wallpaper/AsShot": a JPEG is turned by its EXIF orientation and its colours by its
    // ICC profile into sRGB (24-bit then), as every other format always is. Off, a JPEG's
    // bitmap follows the rules below byte for byte.
    bool asTaken = false;
    // "Wallpaper/LightDark": an entry that is one of a light and dark pair (light_dark.h)
    // shows as a pair where the desktop keeps both, else as the variant of the desktop's
    // style now. Off, every entry is the picture it names.
    bool lightDark = false;
    // "Wallpaper/Latitude" and "Longitude": where the sunrise and sunset of a folder of
    // the parts of the day (day_parts.h) are reckoned for; none: fixed hours.
    std::optional<std::pair<double, double>> location;
};

// Both conversions run in the sandboxed picture decoder (platform/decode), a process of
// its own for each picture that can do nothing but decode; the bitmap is written by it.

// Decodes the JPEG file at jpegPath at full size (block smoothing, floating-point
// IDCT, default upsampling) and writes it to bmpPath as an uncompressed Windows
// bitmap: 24 bits per pixel for colour, 8 bits with a 256-entry colour table for
// grayscale (236 grey levels, dithered) and for colour when options.reduceColors is set.
// CMYK and YCCK pictures are converted to RGB (24 bits).
//
// Rows are written at their final bottom-up place as they are decoded, so only a few
// rows are held in memory (the two-pass quantiser and multi-scan files make the
// library buffer the picture itself).
//
// Throws PlatformError:
//   "Cannot open file <jpegPath>"    the JPEG cannot be opened;
//   "JPEG error #<n>"                the decoder failed, n being its message number;
//   "Cannot create file <bmpPath>"   the bitmap cannot be created or written;
//   a refusal text when the bitmap would not fit the format's 4 GiB size fields or the
//   decoder would not fit the available memory, and "Cannot decode <jpegPath>: the
//   picture is too large (W x H: more than 268435456 pixels)" beyond the limit every
//   decoder has (nothing is written then).
// Decoder warnings (damaged data, a file cut short) are ignored. After a failure no
// partly written bitmap is left behind.
void convertJpegToBmp(const std::string& jpegPath, const std::string& bmpPath,
                      const ConvertOptions& options);

// Decodes any picture the decoder knows, judged by its content (PNG, WebP, GIF's first
// frame, TIFF's first page, and JPEG by the converter above) into a 24-bit bitmap at
// bmpPath (a JPEG follows the rules above), transparency composed on black. Throws
// PlatformError as convertJpegToBmp does, and "Cannot decode <picturePath>: <reason>"
// for a picture that is damaged, of a format not decoded, too large (more than 2^28
// pixels or 65535 a side, the limit passed named), or when the decoder stopped (a crash,
// a limit, its time, a signal from outside).
void convertPictureToBmp(const std::string& picturePath, const std::string& bmpPath,
                         const ConvertOptions& options);

}  // namespace murivex
