// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <string>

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

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    std::string runtime_;
};

// The start time of a process (clock ticks after boot, from /proc/PID/stat), or 0
// when there is no such process.
unsigned long long processStartTime(pid_t pid);

}  // namespace murivex
