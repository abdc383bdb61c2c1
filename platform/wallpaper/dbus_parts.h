// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/pcmanfm.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

// What reaches a desktop over D-Bus (Qt D-Bus): KDE Plasma's and Enlightenment's backends,
// the search for pcmanfm-qt's desktop and Mutter's monitors. They live in a library of their own
// (murivex-dbus.so), loaded on first use, so that a run on another desktop loads neither
// it nor Qt D-Bus with libdbus and libsystemd (about 3 ms and 1.2 MB at every start).
struct DbusParts {
    // The backends of kde.h and enlightenment.h on the session bus, made with new.
    WallpaperBackend* (*makeKde)();
    WallpaperBackend* (*makeEnlightenment)();
    // findPcmanfmQtInstance() of pcmanfm.h.
    PcmanfmInstance (*findPcmanfmQtInstance)();
    // mutterMonitors() of mutter.h.
    std::vector<WallpaperMonitor> (*mutterMonitors)(std::string* why);
    // readPortalColorScheme() and watchPortalColorScheme() of dbus_appearance.h.
    bool (*readPortalColorScheme)(unsigned* value, std::string* why);
    QObject* (*watchPortalColorScheme)(std::function<void(unsigned)> changed, std::string* why);
};

// The name under which the library gives its DbusParts (a function returning it).
inline constexpr char kDbusPartsEntry[] = "murivexDbusParts";
inline constexpr char kDbusPartsFile[] = "murivex-dbus.so";

// The backend of that name ("kde" or "enlightenment") through the library, loaded on first
// use; null, with the cause in *why, when the library cannot be loaded.
std::unique_ptr<WallpaperBackend> makeDbusBackend(const std::string& name, std::string* why);

// pcmanfm-qt's running desktop through the library; none when it cannot be loaded (the
// cause is logged).
PcmanfmInstance findPcmanfmQtInstanceOnBus();

// Mutter's monitors through the library; empty, with why in *why, when Mutter does not
// answer or the library cannot be loaded.
std::vector<WallpaperMonitor> mutterMonitorsOnBus(std::string* why);

// The portal's org.freedesktop.appearance color-scheme through the library; none, with why,
// when the library, the bus or the portal is missing.
std::optional<unsigned> readPortalColorSchemeOnBus(std::string* why);
// A watch of that setting through the library, calling `changed` with each new value while
// it lives; null when it cannot be had (the cause is logged).
std::unique_ptr<QObject> watchPortalColorSchemeOnBus(std::function<void(unsigned)> changed);

}  // namespace murivex
