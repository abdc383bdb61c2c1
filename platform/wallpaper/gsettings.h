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
    // GNOME shows picture-uri-dark in its dark style: a pair is given as it is.
    bool takesDarkVariant() const override { return desktop_ == GsettingsDesktop::Gnome; }
    bool takesTimedBackground() const override { return true; }
    // A background XML (a path ending in ".xml") goes to the desktop as it is, without a
    // copy: its pictures are named inside it, relative ones from its own folder.
    bool setWallpaper(const std::string& path) override;

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    // GNOME's picture-uri-dark: the dark variant's copy, or the light one's uri.
    bool applyDark(const std::string& lightUri);

    GsettingsDesktop desktop_;
    // The dark variant's own copies, in a folder of their own below the light one's, so
    // that neither commit clears the other's.
    DesktopCopy darkCopy_;
};

}  // namespace murivex
