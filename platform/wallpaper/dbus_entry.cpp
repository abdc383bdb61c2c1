// SPDX-License-Identifier: MIT
// The entry of the D-Bus part (murivex-dbus.so): what dbus_parts.h describes, on Qt D-Bus.
#include "platform/wallpaper/dbus_appearance.h"
#include "platform/wallpaper/dbus_parts.h"
#include "platform/wallpaper/enlightenment.h"
#include "platform/wallpaper/kde.h"
#include "platform/wallpaper/mutter.h"

namespace murivex {
namespace {

const DbusParts kParts = {
    [] { return static_cast<WallpaperBackend*>(new KdeWallpaperBackend()); },
    [] { return static_cast<WallpaperBackend*>(new EnlightenmentWallpaperBackend()); },
    findPcmanfmQtInstance,
    [](std::string* why) { return mutterMonitors(why); },
    readPortalColorScheme,
    watchPortalColorScheme,
};

}  // namespace
}  // namespace murivex

extern "C" __attribute__((visibility("default"))) const murivex::DbusParts* murivexDbusParts() {
    return &murivex::kParts;
}
