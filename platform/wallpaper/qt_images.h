// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wallpaper/placement.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

struct ScreenLayout;

// What reads pictures with Qt's image readers (Qt Gui): checking a picture before a
// desktop is given its path, a bitmap the streaming reader cannot take, and a picture
// composed of one for each monitor. They live in a library of their own
// (murivex-images.so), loaded on first use, so that a run that changes the wallpaper
// through the X11 root without them loads neither it nor Qt Gui (about 12 ms and 4 MB
// at every start). Each function is the one of the same name in backends.h or the X11
// backend.
struct QtImages {
    std::string (*pictureProblem)(const std::string& path);
    // The picture placed on each monitor of the layout; false (refused and logged) when it
    // cannot be read.
    bool (*readPicture)(const std::string& path, const ScreenLayout& layout,
                        const Placement& placement,
                        std::vector<std::vector<std::uint8_t>>& pictures);
    std::string (*composeMonitorPictures)(const std::vector<WallpaperMonitor>& monitors,
                                          const std::vector<std::string>& paths,
                                          const Placement& placement, const std::string& composed);
};

// The name under which the library gives its QtImages (a function returning it).
inline constexpr char kQtImagesEntry[] = "murivexQtImages";
inline constexpr char kQtImagesFile[] = "murivex-images.so";

// The library's functions, loaded on first use. When it cannot be loaded each of them
// says so (logged with the cause) as the reason the picture cannot be used.
const QtImages& qtImages();

}  // namespace murivex
