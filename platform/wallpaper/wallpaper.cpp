// SPDX-License-Identifier: MIT
#include "platform/wallpaper/wallpaper.h"

#include <cstdint>

namespace murivex {

WallpaperMonitor largestMonitor(const std::vector<WallpaperMonitor>& monitors) {
    WallpaperMonitor largest;
    for (const WallpaperMonitor& m : monitors)
        if (std::int64_t(m.width) * m.height > std::int64_t(largest.width) * largest.height)
            largest = m;
    return largest;
}

}  // namespace murivex
