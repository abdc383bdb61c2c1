// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <string>
#include <vector>

#include "platform/wallpaper/wallpaper.h"

namespace murivex {

// What org.gnome.Mutter.DisplayConfig.GetCurrentState tells of the monitors, as far as
// the wallpaper needs it.
struct MutterDisplayState {
    struct Monitor {
        std::string connector;
        int width = 0, height = 0;  // its current mode; 0 x 0 when it has none (off)
    };
    struct LogicalMonitor {
        int x = 0, y = 0;
        double scale = 1;
        unsigned transform = 0;               // 0 normal, 1 90°, 2 180°, 3 270°, 4-7 flipped
        std::vector<std::string> connectors;  // more than one when mirrored
    };
    // Mutter's layout-mode: 1 lays logical monitors out in physical pixels, 2 in logical
    // ones (each monitor's mode divided by its scale).
    static constexpr unsigned kPhysicalLayout = 1, kLogicalLayout = 2;

    std::vector<Monitor> monitors;
    std::vector<LogicalMonitor> logicalMonitors;
    unsigned layoutMode = kPhysicalLayout;
};

// The monitors the shell lays its background over: one for each logical monitor, in
// Mutter's order, named by its first connector, where the stage has it (turned and scaled
// as the layout mode says). A logical monitor none of whose connectors has a current mode
// is left out.
std::vector<WallpaperMonitor> mutterWallpaperMonitors(const MutterDisplayState& state);

// Mutter's monitors, asked on the session bus; empty, with why in *why, when Mutter does
// not answer or tells of none.
std::vector<WallpaperMonitor> mutterMonitors(std::string* why);
// The same on a given bus (tests use a private one).
std::vector<WallpaperMonitor> mutterMonitors(const QDBusConnection& bus, std::string* why);

}  // namespace murivex
