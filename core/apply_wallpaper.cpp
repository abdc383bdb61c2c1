// SPDX-License-Identifier: MIT
#include "core/apply_wallpaper.h"

#include <unistd.h>

#include "core/language.h"
#include "core/picture_formats.h"
#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {

std::string entryExtension(const std::string& path) {
    const std::size_t separator = path.rfind(kPathSeparator);
    const std::size_t dot = path.rfind('.');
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
        ::unlink(bitmapPath.c_str());
        ConvertOptions convert = options;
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

}  // namespace murivex
