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
    // With a transition, the desktop is given a background XML (wallpaper-fade-*.xml beside
    // the copies) fading from the copy it shows to the new one, and keeps both until the
    // next change; without one, or with no copy of ours shown, the new copy itself.
    bool setWallpaper(const std::string& path) override;

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    GsettingsDesktop desktop_;
};

}  // namespace murivex
