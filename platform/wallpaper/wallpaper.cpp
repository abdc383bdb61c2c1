// SPDX-License-Identifier: MIT
#include "platform/wallpaper/wallpaper.h"

#include <cstdint>

#include "platform/files/atomic_file.h"
#include "platform/system/error.h"
#include "platform/wallpaper/log.h"

namespace murivex {

// Holds the steps of a change that backends share: convert the pictures that need it, then hand
// the resulting paths to the backend's own setPicture() or setPictures(). Conversions run first,
// so one that throws leaves before the desktop is asked for anything.
WallpaperMonitor largestMonitor(const std::vector<WallpaperMonitor>& monitors) {
    WallpaperMonitor largest;
    for (const WallpaperMonitor& m : monitors)
        if (std::int64_t(m.width) * m.height > std::int64_t(largest.width) * largest.height)
            largest = m;
    return largest;
}

void runConversion(const WallpaperJob& job, RowSink* sink) {
    // The previous bitmap goes first: a failed conversion leaves none behind.
    unlinkFreeingLater(job.bitmap);
    try {
        decodePicture(job.conversion(sink));
    } catch (const PlatformError& e) {
        qCWarning(lcWallpaper, "%s was not converted: %s%s%s%s", printable(job.entry).c_str(),
                  printable(e.what()).c_str(), e.cause().empty() ? "" : " (",
                  printable(e.cause()).c_str(), e.cause().empty() ? "" : ")");
        // Logged here with its cause, then passed on unchanged so that the caller can still stop
        // the change.
        throw;
    }
}

bool WallpaperBackend::setWallpaper(const WallpaperJob& job) {
    if (job.converted()) runConversion(job);
    if (job.dark && job.dark->converted()) runConversion(*job.dark);
    // Only for this picture: the next change without a pair gives both styles its own.
    struct DarkVariant {
        // A reference to darkVariant_ itself, so the destructor empties the member on every way
        // out, an exception from setPicture() included.
        std::string& slot;
        ~DarkVariant() { slot.clear(); }
    } scope{darkVariant_};
    darkVariant_ = job.dark ? job.dark->picture() : std::string();
    return setPicture(job.picture());
}

bool WallpaperBackend::setWallpapers(const std::vector<WallpaperJob>& jobs) {
    std::vector<std::string> paths;
    paths.reserve(jobs.size());
    for (const WallpaperJob& job : jobs) {
        if (job.converted()) runConversion(job);
        // One path per job, converted or not, keeps paths[i] matched to monitor i.
        paths.push_back(job.picture());
    }
    return setPictures(paths);
}

}  // namespace murivex
