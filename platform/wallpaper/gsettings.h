// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/wallpaper/path_backend.h"

namespace murivex {

enum class GsettingsDesktop { Gnome, Cinnamon, Mate };

// GNOME (and Ubuntu, Unity, Budgie), Cinnamon and MATE through `gsettings`.
class GsettingsWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit GsettingsWallpaperBackend(GsettingsDesktop desktop, DesktopCopy copy = DesktopCopy());
    std::string name() const override;
    // The RandR 1.5 monitors of the X display ($DISPLAY); none without one.
    std::vector<WallpaperMonitor> monitors() override;
    // These desktops keep one picture: each monitor's is placed in its part of one picture
    // of the whole screen (desktop.bmp_mv in the copies' folder; a monitor kept keeps its
    // part of the last one), which is set spanned.
    bool setWallpapers(const std::vector<std::string>& paths) override;
    // One picture scales to the monitors by itself; one composed for the monitors as they
    // were does not.
    bool followsMonitorChanges(bool perMonitor) const override { return !perMonitor; }

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    GsettingsDesktop desktop_;
};

}  // namespace murivex
