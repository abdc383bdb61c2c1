// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/wallpaper/path_backend.h"

namespace murivex {

// XFCE through `xfconf-query -c xfce4-desktop`.
class XfceWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit XfceWallpaperBackend(DesktopCopy copy = DesktopCopy())
        : PathWallpaperBackend(std::move(copy)) {}
    std::string name() const override { return "xfce"; }
    // The RandR 1.5 monitors of the X display ($DISPLAY), each named by its first output as
    // xfdesktop names its monitors; a monitor without an output, which xfdesktop does not
    // know, is left out.
    std::vector<WallpaperMonitor> monitors() override;
    // Each monitor's last-image properties (every workspace it has one for; workspace 0 of
    // a monitor that has none) get the copy of its own picture (in the copies' folder,
    // monitor-N/ for monitor N from 1).
    bool setPictures(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;
};

// Of the channel's last-image properties, those of the monitor of that name (every screen
// and workspace).
std::vector<std::string> xfceMonitorImageProperties(const std::vector<std::string>& properties,
                                                    const std::string& monitor);

// The xfconf properties to create when the channel has no last-image yet: one per
// monitor name ("monitor0" when none is known), workspace 0.
std::vector<std::string> xfceNewImageProperties(const std::vector<std::string>& monitors);
// Names of the connected RandR outputs of the X display `display` (empty when there
// is no X server).
std::vector<std::string> connectedOutputNames(const char* display);

}  // namespace murivex
