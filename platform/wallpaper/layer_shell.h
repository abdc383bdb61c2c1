// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "platform/wallpaper/backends.h"

namespace murivex {

// How long a freshly started swaybg must stay up to count as showing the picture:
// on a compositor without the layer-shell protocol it exits within a fraction of this.
inline constexpr int kSwaybgSettleMs = 500;

// Any Wayland compositor with the layer-shell protocol (Hyprland, river, labwc, niri,
// wayfire, phoc, ...): a detached `swaybg -o '*' -i COPY -m fill` in its own session
// shows the picture and outlives the program. The swaybg the program started last is
// recorded in `<runtime>/murivex/swaybg.pid`; it is ended only after the new one is
// up, and only while it is still that same swaybg process.
class LayerShellWallpaperBackend : public PathWallpaperBackend {
  public:
    // runtimeFolder: where the record lives; empty means $XDG_RUNTIME_DIR.
    explicit LayerShellWallpaperBackend(DesktopCopy copy = DesktopCopy(),
                                        std::string runtimeFolder = {});
    std::string name() const override { return "layer-shell"; }
    // The file that records the running swaybg ("PID STARTTIME").
    std::string recordPath() const;
    // The compositor's enabled outputs: from `wlr-randr` where it is installed and the
    // compositor answers it, else from swaymsg under sway ($SWAYSOCK), else none (one
    // picture for every output, "-o *").
    std::vector<WallpaperMonitor> monitors() override;
    // A swaybg of "-o *" covers a new output by itself, one with an "-o NAME" for each
    // output does not.
    bool followsMonitorChanges(bool perMonitor) const override { return !perMonitor; }
    // One swaybg with an "-o NAME -i COPY -m MODE" group for each output, each from a copy of
    // its own (in the copies' folder, output-N/ for output N from 1); an output kept shows the
    // copy it showed, or the one picture set for every output before. It replaces the
    // running one as a single picture does.
    bool setPictures(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    // Starts swaybg with these arguments, detached; once it is up, records it and ends the
    // one recorded before. False (logged) when it cannot start or ends at once.
    bool startSwaybg(const std::vector<std::string>& argv);
    // The mode (and colour) arguments for each output's picture.
    std::vector<std::string> modeArguments() const;

    std::string runtime_;
};

// The enabled outputs in what `wlr-randr` (0.2) prints: each output's name, position and
// current mode (divided by its scale, turned with its transform), ordered by position.
std::vector<WallpaperMonitor> wlrRandrOutputs(const std::string& printed);

// The start time of a process (clock ticks after boot, from /proc/PID/stat), or 0
// when there is no such process.
unsigned long long processStartTime(pid_t pid);

}  // namespace murivex
