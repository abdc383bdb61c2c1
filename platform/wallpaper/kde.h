// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/backends.h"

namespace murivex {

// `text` as a JSON (and so JavaScript) string literal, quotes included. Bytes that
// are not valid UTF-8 become U+FFFD; U+2028 and U+2029 are escaped as well.
std::string jsonStringLiteral(const std::string& text);

// The Plasma shell script that makes the file at `url` the image wallpaper of every
// desktop; with a chosen placement, also its FillMode and the Color around the picture.
std::string plasmaWallpaperScript(const std::string& url, const Placement& placement = {});

// The Plasma shell script that prints the geometry of every screen, one line each in
// Plasma's screen order: "X Y WIDTH HEIGHT".
std::string plasmaScreensScript();
// The monitors in what that script printed; a line that is not four numbers is left out.
std::vector<WallpaperMonitor> plasmaScreensFrom(const std::string& printed);

// A picture for one monitor: the desktops on the screen of that geometry get `url`.
struct PlasmaScreenImage {
    WallpaperMonitor monitor;
    std::string url;
};
// The Plasma shell script that gives each desktop the image of the monitor its screen
// covers (matched by screenGeometry(d.screen)), with the placement as for one picture;
// desktops on other screens keep theirs. It prints the index of every image that found
// no desktop, one a line.
std::string plasmaWallpapersScript(const std::vector<PlasmaScreenImage>& images,
                                   const Placement& placement = {});

// KDE Plasma: org.kde.PlasmaShell.evaluateScript on the session bus. An error answer
// (widgets locked, a script error) or no answer is a refusal.
class KdeWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit KdeWallpaperBackend(DesktopCopy copy = DesktopCopy());
    // A backend on a given bus (tests use a private one).
    KdeWallpaperBackend(const QDBusConnection& bus, DesktopCopy copy = DesktopCopy());
    std::string name() const override { return "kde"; }
    // Plasma's screens, as its own script reports them (see plasmaScreensScript).
    std::vector<WallpaperMonitor> monitors() override;
    // Each screen's desktops get their monitor's picture, each from a copy of its own (in
    // the copies' folder, screen-N/ for monitor N from 1), in one script.
    bool setPictures(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    // Runs a script in the shell: what it printed, or nothing on a refusal (logged).
    std::optional<std::string> evaluate(const std::string& script);

    QDBusConnection bus_;
};

}  // namespace murivex
