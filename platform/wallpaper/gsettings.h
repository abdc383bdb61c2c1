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
    // The RandR 1.5 monitors of the X display ($DISPLAY). For GNOME in a Wayland session
    // Mutter's own first (org.gnome.Mutter.DisplayConfig), and Mutter's where the X display
    // cannot be reached. None when neither tells them (logged with why).
    std::vector<WallpaperMonitor> monitors() override;
    // These desktops keep one picture: each monitor's is placed in its part of one picture
    // of the whole screen (desktop.bmp_mv in the copies' folder; a monitor kept keeps its
    // part of the last one), which is set spanned.
    bool setWallpapers(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    GsettingsDesktop desktop_;
    std::string unknownMonitorsLogged_;  // the cause last logged, so it is logged once
};

}  // namespace murivex
