// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/wallpaper/desktop_copy.h"
#include "platform/wallpaper/placement.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

// Why the file holds no picture this platform can read, judged by its content ("cannot
// open <path>: <reason>", ...); empty when it holds one.
std::string pictureProblem(const std::string& path);

// "file://" + the path with every byte outside [A-Za-z0-9/._~-] percent-encoded.
std::string fileUriFor(const std::string& path);

// Base of the backends that hand the desktop a path: checks the picture, makes the
// desktop's own copy, hands that over and clears away the older copies.
class PathWallpaperBackend : public WallpaperBackend {
  public:
    explicit PathWallpaperBackend(DesktopCopy copy) : copy_(std::move(copy)) {}
    const DesktopCopy& desktopCopy() const { return copy_; }

  protected:
    bool setPicture(const std::string& path) override;
    // Hands the copy's path to the desktop; true when the desktop took it.
    virtual bool apply(const std::string& copyPath) = 0;

    // For a desktop that keeps one picture: each monitor's picture (paths[i] for monitor i
    // of monitors()) placed in its part of one picture of the whole screen (desktop.bmp_mv in
    // the copies' folder; a monitor kept keeps its part of the last one), which is set with
    // spanned_ true while apply() runs.
    bool setComposedWallpaper(const std::vector<std::string>& paths);
    // The same on these monitors, already asked for.
    bool setComposedWallpaper(const std::vector<WallpaperMonitor>& monitors,
                              const std::vector<std::string>& paths);
    bool spanned_ = false;
    // Where the composed picture is kept (desktop.bmp_mv in the copies' folder): the
    // desktop's copy is made of it, and a monitor kept keeps its part of it. It goes once a
    // picture of its own is set on every monitor.
    std::string composedPath() const;

    // `copy`'s copy of the picture at `path` (the desktop's own copy, or one monitor's): its
    // path, or empty when the picture cannot be read or copied (refused, with why, for this
    // backend).
    std::string copyPicture(DesktopCopy& copy, const std::string& path);
    DesktopCopy& changingCopy() { return copy_; }

  private:
    DesktopCopy copy_;
};

// Each monitor's picture (paths[i] for monitors[i]) placed as `placement` says in its part of
// one picture of the whole screen, written as a bitmap to `composed`; a monitor whose path is
// empty keeps its part of the picture already there (when it has the same size), else shows
// the colour. Empty on success, else why not.
std::string composeMonitorPictures(const std::vector<WallpaperMonitor>& monitors,
                                   const std::vector<std::string>& paths,
                                   const Placement& placement, const std::string& composed);

// The RandR 1.5 monitors of the X display ($DISPLAY), named by RandR (the monitor's name, or
// with `byOutput` its first output's, where a monitor without an output is left out); none
// without an X display, and then why in *why when given.
std::vector<WallpaperMonitor> x11Monitors(bool byOutput, std::string* why = nullptr);

}  // namespace murivex
