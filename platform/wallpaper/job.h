// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "platform/decode/picture_decoder.h"

namespace murivex {

// One change of the wallpaper as a backend carries it out: the picture the list names
// and, when it reaches the desktop as a bitmap decoded from it, where that bitmap goes and
// how it is decoded. A backend that hands the desktop a path converts first and gives the
// desktop picture(); the X11 root runs the decode into its own row collector.
struct WallpaperJob {
    WallpaperJob() = default;
    // A picture the desktop is given as it is, unconverted (a bitmap of ours, an entry
    // no rule converts).
    WallpaperJob(std::string picture) : entry(std::move(picture)) {}
    WallpaperJob(const char* picture) : entry(picture) {}

    // The picture as the list names it. For one monitor of several, empty: that monitor
    // keeps what it shows.
    std::string entry;
    // Where the entry is decoded to before the desktop gets it, as a bitmap; empty: the
    // desktop is given the entry itself.
    std::string bitmap;
    // The options of this change's decode, whether the conversion runs it or a backend that
    // reads the entry itself (as taken, 8-bit colours, the JPEG decoder alone, the box a
    // drawing is drawn to fit). Its picture, bitmap and sink are filled in by conversion().
    DecodeRequest decode;

    // The change of the desktop's dark style, for a desktop that keeps a picture for it
    // beside the light one (WallpaperBackend::takesDarkVariant), converted or not as a
    // change of its own; null: both styles show picture().
    std::shared_ptr<const WallpaperJob> dark;

    bool converted() const { return !bitmap.empty(); }
    // The file the desktop is to show: the bitmap when the entry is converted, else the entry.
    const std::string& picture() const { return converted() ? bitmap : entry; }
    // The request that decodes the entry into the bitmap, its rows going to `sink` as well
    // when one is given.
    DecodeRequest conversion(RowSink* sink = nullptr) const {
        DecodeRequest request = decode;
        request.picture = entry;
        request.bitmap = bitmap;
        request.sink = sink;
        return request;
    }
};

// Decodes a converted job's entry into its bitmap (see decodePicture), its rows also going
// to `sink` when given; whatever was at the bitmap's path is removed first. A failure is logged
// with its cause (which the user's text may leave out) and propagates as PlatformError.
void runConversion(const WallpaperJob& job, RowSink* sink = nullptr);

}  // namespace murivex
