// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/wallpaper/path_backend.h"

namespace murivex {

// The active outputs of the sway of $SWAYSOCK, as swaymsg -t get_outputs lists them, each
// with a name sway may be handed back as a word of a command (any other is left out and
// logged); none when swaymsg fails (logged).
std::vector<WallpaperMonitor> swayOutputs();

// sway and other compositors that speak its IPC: swaymsg output * bg PATH fill.
// sway expands the path like a shell word, so only a path made of [A-Za-z0-9._/-]
// is ever handed over; any other is refused.
class SwayWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit SwayWallpaperBackend(DesktopCopy copy = DesktopCopy())
        : PathWallpaperBackend(std::move(copy)) {}
    std::string name() const override { return "sway"; }
    // The active outputs, as swaymsg -t get_outputs lists them.
    std::vector<WallpaperMonitor> monitors() override;
    // swaymsg output NAME bg for each output given a picture, each from a copy of its own
    // (in the copies' folder, output-NAME/), which the others' copies never clear away.
    bool setPictures(const std::vector<std::string>& paths) override;
    // sway keeps "output *" for outputs to come, not "output NAME".
    bool followsMonitorChanges(bool perMonitor) const override { return !perMonitor; }

  protected:
    bool apply(const std::string& copyPath) override;
};

}  // namespace murivex
