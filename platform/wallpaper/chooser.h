// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/environment.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

// Backend names, also the values MURIVEX_WALLPAPER_BACKEND takes.
const std::vector<std::string>& wallpaperBackendNames();

// Which backend suits a session with this environment: one of
// wallpaperBackendNames(), or "none" when no backend applies; and why, in words
// naming the variables that decided ("XDG_CURRENT_DESKTOP=ubuntu:GNOME").
struct WallpaperChoice {
    std::string name;
    std::string why;
};
WallpaperChoice chooseWallpaperBackend(const Environment& env);

// The backend of that name; one that refuses every picture ("none") for any
// other name, logging `why` (or that no backend has the name) at every refusal.
std::unique_ptr<WallpaperBackend> makeWallpaperBackendNamed(
    const std::string& name, const std::string& why = {},
    const WallpaperBackendOptions& options = {});

}  // namespace murivex
