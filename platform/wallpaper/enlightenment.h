// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <string>
#include <vector>

#include "platform/wallpaper/backends.h"

namespace murivex {

// One entry of Enlightenment's background list: a zone (monitor) and a desk, -1
// standing for any desk.
struct EnlightenmentBackground {
    int zone;
    int deskX;
    int deskY;
    bool operator==(const EnlightenmentBackground&) const = default;
};

// The entries that make one picture the background everywhere: for each zone, one
// for any desk (the desks added later) and one for each of the deskCountX ×
// deskCountY desks, which replaces a picture chosen for that desk alone. (An entry
// for any zone is never chosen by Enlightenment.) At least one zone.
std::vector<EnlightenmentBackground> enlightenmentBackgrounds(int zones, int deskCountX,
                                                              int deskCountY);

// Enlightenment: the org.enlightenment.wm.Desktop.Background interface of its "DBus
// Extension" (msgbus) module, on the session bus. Enlightenment draws its own
// background over the X root window, so without that module (it is off in a new
// profile) every picture is a refusal that says how to turn it on.
class EnlightenmentWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit EnlightenmentWallpaperBackend(DesktopCopy copy = DesktopCopy());
    // A backend on a given bus (tests use a private one).
    EnlightenmentWallpaperBackend(const QDBusConnection& bus, DesktopCopy copy = DesktopCopy());
    std::string name() const override { return "enlightenment"; }

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    QDBusConnection bus_;
};

}  // namespace murivex
