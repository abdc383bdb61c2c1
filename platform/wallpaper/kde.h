// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <string>

#include "platform/wallpaper/backends.h"

namespace murivex {

// `text` as a JSON (and so JavaScript) string literal, quotes included. Bytes that
// are not valid UTF-8 become U+FFFD; U+2028 and U+2029 are escaped as well.
std::string jsonStringLiteral(const std::string& text);

// The Plasma shell script that makes the file at `url` the image wallpaper of every
// desktop; with a chosen placement, also its FillMode and the Color around the picture.
std::string plasmaWallpaperScript(const std::string& url, const Placement& placement = {});

// KDE Plasma: org.kde.PlasmaShell.evaluateScript on the session bus. An error answer
// (widgets locked, a script error) or no answer is a refusal.
class KdeWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit KdeWallpaperBackend(DesktopCopy copy = DesktopCopy());
    // A backend on a given bus (tests use a private one).
    KdeWallpaperBackend(const QDBusConnection& bus, DesktopCopy copy = DesktopCopy());
    std::string name() const override { return "kde"; }

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    QDBusConnection bus_;
};

}  // namespace murivex
