// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/messenger.h"
#include "core/picture_formats.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

// File name of the converted bitmap in the program directory.
inline constexpr char kConvertedBitmapName[] = "bitmap.bmp_mv";

// The text shown when the wallpaper service refuses a picture.
inline constexpr const char* kWallpaperRefusedText =
    QT_TRANSLATE_NOOP("murivex", "Что-то не получилось...");

// Which picture an entry shows, beyond how that picture is decoded.
struct PictureChoice {
    // "Wallpaper/LightDark": an entry that is one of a light and dark pair (light_dark.h)
    // shows as a pair where the desktop keeps both (the job's dark variant), else as the
    // variant of the desktop's style now. Off, every entry is the picture it names.
    bool lightDark = false;
    // "Wallpaper/Latitude" and "Longitude": where the sunrise and sunset of a folder of
    // the parts of the day (day_parts.h) are reckoned for; none: fixed hours.
    std::optional<std::pair<double, double>> location;
};

// True for the entries that are converted to the bitmap first (extension ".jpg").
bool isConvertedEntry(const std::string& path);

// How `entry` reaches the desktop: the one rule a single picture and each monitor's
// picture follow. Beyond what its name converts, a picture in a format the desktop may
// not read (a WebP, an SVG, ... whatever its name, the switch of all formats off too) is
// converted by the decoder for a backend that hands the desktop a path, judged by its
// content; a ".bmp" and a ".jpg" entry keep their route, whatever they hold.
Conversion conversionOf(const std::string& entry, bool allFormats, const WallpaperBackend& backend);

// Makes `entry` the desktop wallpaper: hands the backend one WallpaperJob. An entry that
// conversionOf() converts (".jpg" by the JPEG decoder alone; with all formats the other JPEG
// names too, and PNG, WebP, ...; and, for a backend that does not read every format itself,
// an entry holding a WebP, TIFF, SVG, AVIF, HEIF or JPEG XL picture by its content, whatever
// its name but ".bmp" and ".jpg", with all formats off too) is decoded into bitmapPath (what
// was there deleted first), and the desktop is given that bitmap (the X11 root takes the rows
// as they are decoded). Any other entry, the empty one included, goes to the desktop
// unchanged. A refusal shows kWallpaperRefusedText as an information box. Conversion
// failures propagate as PlatformError; the desktop is not asked then. Returns true when the
// backend took it. `decode` holds the options of the decode (its picture, bitmap and sink are
// the change's own); `allFormats` is "Monitoring/AllFormats" (see conversionFor). `choice`
// says what a timed background, a folder of the parts of the day or a light and dark pair
// shows; a pair's dark variant, for a backend that takes one, is the job's `dark`, converted
// as the entry would be into "bitmap-dark.bmp_mv" beside bitmapPath.
bool applyWallpaper(const std::string& entry, const std::string& bitmapPath,
                    WallpaperBackend& backend, Messenger& messenger,
                    const DecodeRequest& decode = {}, bool allFormats = false,
                    const PictureChoice& choice = {});

// The converted bitmap for monitor `index` (from 0): bitmapPath itself for the first,
// "bitmap-2.bmp_mv" beside it for the second, and so on.
std::string monitorBitmapPath(const std::string& bitmapPath, std::size_t index);

// A picture for each monitor: entries[i] goes to monitor i of the backend's monitors() as a
// job of its own, an empty entry keeping what that monitor shows. Each entry applyWallpaper
// would convert is converted, as it would be, to its monitor's bitmap (monitorBitmapPath). A
// refusal is shown as applyWallpaper shows it.
bool applyWallpapers(const std::vector<std::string>& entries, const std::string& bitmapPath,
                     WallpaperBackend& backend, Messenger& messenger,
                     const DecodeRequest& decode = {}, bool allFormats = false,
                     const PictureChoice& choice = {});

}  // namespace murivex
