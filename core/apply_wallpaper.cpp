// SPDX-License-Identifier: MIT
#include "core/apply_wallpaper.h"

#include "core/language.h"
#include "core/picture_formats.h"
#include "platform/files/atomic_file.h"
#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {

// Makes list entries into the desktop wallpaper, for one picture or for one per monitor. An entry
// that needs converting is decoded into a bitmap file, whose path then stands in for the entry
// when the backend is called. The old bitmap is deleted before its conversion, and a conversion
// that throws ends the call before the backend is reached. A refusal is logged, shown through the
// messenger and returned as false.
std::string entryExtension(const std::string& path) {
    const std::size_t separator = path.rfind(kPathSeparator);
    const std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "/a.b/photo" has its dot at 2 and its
    // separator at 4, so the result is empty.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

bool isConvertedEntry(const std::string& path) {
    return conversionFor(path, false) == Conversion::jpeg;
}

bool applyWallpaper(const std::string& entry, const std::string& bitmapPath,
                    WallpaperBackend& backend, Messenger& messenger,
                    const ConvertOptions& options) {
    std::string picture = entry;
    const Conversion conversion = conversionFor(entry, options.allFormats);
    if (conversion != Conversion::none) {
        // The previous bitmap goes first: a failed conversion leaves none behind.
        unlinkFreeingLater(bitmapPath);
        ConvertOptions convert = options;
        // The sink has to be in place before the conversion starts, since rows reach it during
        // decoding. When the backend offers none, a sink the caller put in the options stays.
        if (RowSink* sink = backend.rowSinkFor(bitmapPath)) convert.sink = sink;
        if (conversion == Conversion::jpeg)
            convertJpegToBmp(entry, bitmapPath, convert);
        else
            convertPictureToBmp(entry, bitmapPath, convert);
        picture = bitmapPath;
    }
    qCDebug(lcWallpaper, "%s: setting %s", backend.name().c_str(), printable(picture).c_str());
    const bool accepted = backend.setWallpaper(picture);
    if (!accepted) {
        qCWarning(lcWallpaper, "%s: the wallpaper was not changed to %s", backend.name().c_str(),
                  printable(entry).c_str());
        messenger.information(translatedUtf8(kWallpaperRefusedText));
    }
    return accepted;
}

std::string monitorBitmapPath(const std::string& bitmapPath, std::size_t index) {
    if (index == 0) return bitmapPath;
    const std::size_t separator = bitmapPath.rfind(kPathSeparator);
    const std::size_t dot = bitmapPath.rfind('.');
    // The number goes in before the extension, or at the end when the name has none: for index 1,
    // "/d/bitmap.bmp_mv" is cut at 9 and becomes "/d/bitmap-2.bmp_mv".
    const std::size_t at =
        dot == std::string::npos || (separator != std::string::npos && dot < separator)
            ? bitmapPath.size()
            : dot;
    return bitmapPath.substr(0, at) + "-" + std::to_string(index + 1) + bitmapPath.substr(at);
}

bool applyWallpapers(const std::vector<std::string>& entries, const std::string& bitmapPath,
                     WallpaperBackend& backend, Messenger& messenger,
                     const ConvertOptions& options) {
    std::vector<std::string> pictures = entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Skipped entries keep their place, so both the bitmap's number and the slot in pictures
        // follow the monitor, not the count of conversions.
        if (!isConvertedEntry(entries[i])) continue;
        const std::string bitmap = monitorBitmapPath(bitmapPath, i);
        unlinkFreeingLater(bitmap);
        // If this throws, bitmaps of earlier monitors are already replaced, but no wallpaper has
        // been set yet.
        convertJpegToBmp(entries[i], bitmap, options);
        pictures[i] = bitmap;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (!pictures[i].empty())
            qCDebug(lcWallpaper, "%s: setting %s on monitor %zu", backend.name().c_str(),
                    printable(pictures[i]).c_str(), i + 1);
    const bool accepted = backend.setWallpapers(pictures);
    if (!accepted) {
        qCWarning(lcWallpaper, "%s: the wallpapers were not changed", backend.name().c_str());
        messenger.information(translatedUtf8(kWallpaperRefusedText));
    }
    return accepted;
}

}  // namespace murivex
