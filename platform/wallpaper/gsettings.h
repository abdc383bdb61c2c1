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
    // GNOME Shell 43 draws black, not primary-color, around a centred or a scaled picture:
    // for GNOME a picture centred or fitted on a chosen colour is placed on it here, on
    // each monitor, and set as one picture spanned over them all. Where the monitors cannot
    // be known it goes to the desktop as it is, with its placement (logged). Otherwise,
    // with a transition, the desktop is given a background XML (wallpaper-fade-*.xml beside
    // the copies) fading from the copy it shows to the new one, and keeps both until the
    // next change; without one, or with no copy of ours shown, the new copy itself. A
    // background XML (a path ending in ".xml") goes to the desktop as it is, without a
    // copy: its pictures are named inside it, relative ones from its own folder.
    bool setPicture(const std::string& path) override;
    // The RandR 1.5 monitors of the X display ($DISPLAY). For GNOME in a Wayland session
    // Mutter's own first (org.gnome.Mutter.DisplayConfig), and Mutter's where the X display
    // cannot be reached. None when neither tells them (logged with why).
    std::vector<WallpaperMonitor> monitors() override;
    // These desktops keep one picture: each monitor's is placed in its part of one picture
    // of the whole screen (desktop.bmp_mv in the copies' folder; a monitor kept keeps its
    // part of the last one), which is set spanned.
    bool setPictures(const std::vector<std::string>& paths) override;
    // One picture scales to the monitors by itself; one composed for the monitors as they
    // were does not.
    bool followsMonitorChanges(bool perMonitor) const override { return !perMonitor; }
    // GNOME shows picture-uri-dark in its dark style: a pair is given as it is.
    bool takesDarkVariant() const override { return desktop_ == GsettingsDesktop::Gnome; }
    bool takesTimedBackground() const override { return true; }

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    // Whether the picture is placed on the colour here (see setPicture).
    bool composesPlacement() const;
    bool setFadingWallpaper(const std::string& path);
    // GNOME's picture-uri-dark: the dark variant's copy, or the light one's uri.
    bool applyDark(const std::string& lightUri);

    GsettingsDesktop desktop_;
    std::string unknownMonitorsLogged_;  // the cause last logged, so it is logged once
    // The dark variant's own copies, in a folder of their own below the light one's, so
    // that neither commit clears the other's.
    DesktopCopy darkCopy_;
};

}  // namespace murivex
