// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wallpaper/job.h"
#include "platform/wallpaper/placement.h"

namespace murivex {

// A monitor as the desktop knows it: its name and where it lies on the desktop.
struct WallpaperMonitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WallpaperMonitor&) const = default;
};

// The largest of these monitors by area (the first of those as large), the one a drawing is
// drawn to fit; a monitor of 0 x 0 when there is none.
WallpaperMonitor largestMonitor(const std::vector<WallpaperMonitor>& monitors);

// The desktop wallpaper service: carry out a change, one picture for every monitor or one
// for each. What only one desktop needs is given to its backend when it is built.
class WallpaperBackend {
  public:
    virtual ~WallpaperBackend() = default;
    // Short name ("x11", "gnome", "kde", ...), also the value MURIVEX_WALLPAPER_BACKEND takes.
    virtual std::string name() const = 0;
    // Carries out one change: a converted job's entry is decoded into its bitmap first
    // (runConversion), then the desktop is given job.picture(). True when the desktop took
    // it; false is a refusal. A conversion that fails propagates as PlatformError, and the
    // desktop is not asked then.
    virtual bool setWallpaper(const WallpaperJob& job);
    // Whether the backend reads every picture the sandboxed decoder reads itself (the X11
    // root); a backend that hands the desktop a path gets, for a picture in a format the
    // desktop may not read, a bitmap converted from it instead.
    virtual bool readsEveryFormat() const { return false; }

    // How the following pictures cover the monitors. Without a chosen placement (the
    // default) the desktop's own setting is left alone; with one, every backend sets its
    // desktop's nearest equivalent along with each picture.
    void setPlacement(const Placement& placement) { placement_ = placement; }
    const Placement& placement() const { return placement_; }
    // How long the change from the picture shown to the next one takes, in milliseconds;
    // 0 (the default) is a cut. Like the placement, it holds for every change that follows:
    // the X11 root draws the frames itself; a desktop that draws its own (GNOME, Cinnamon,
    // MATE) is told to; the others cut as they always do.
    void setTransition(int ms) { transitionMs_ = ms > 0 ? ms : 0; }
    int transition() const { return transitionMs_; }

    // Whether the desktop itself shows the picture on a monitor added or resized, its own
    // setting following the monitors (true for most), with one picture on every monitor or
    // (perMonitor) one for each. False where the program draws or names each monitor
    // itself, which then has to show the pictures again.
    virtual bool followsMonitorChanges(bool perMonitor) const {
        (void)perMonitor;
        return true;
    }

    // Whether the desktop keeps a picture for its dark style beside the one for its light
    // style and shows the one that fits by itself (GNOME): a light and dark pair is then
    // handed over whole (WallpaperJob's dark variant), else the desktop is given the
    // variant of its style now.
    virtual bool takesDarkVariant() const { return false; }
    // Whether the desktop plays a timed slideshow of GNOME's background XML itself (GNOME,
    // Cinnamon, MATE): such an entry is then handed over as it is (a path ending in ".xml"),
    // else the desktop is given the picture of the moment.
    virtual bool takesTimedBackground() const { return false; }

    // The monitors that can show a picture each, in the desktop's order; empty where the
    // backend sets one picture for all of them.
    virtual std::vector<WallpaperMonitor> monitors() { return {}; }
    // jobs[i] goes to monitor i of monitors(); a monitor whose entry is empty (or past the
    // end) keeps what it shows. Every converted job is converted, in order, before the
    // desktop is given any picture (a failure propagates as setWallpaper's does). True when
    // the desktop took them.
    virtual bool setWallpapers(const std::vector<WallpaperJob>& jobs);

  protected:
    // Hands the desktop the picture at `path` (a converted bitmap, or an entry as it is);
    // true when the desktop took it. While it runs for setWallpaper(job), darkVariant_ is
    // the file of the job's dark variant (converted first), else empty: both styles show
    // `path`.
    virtual bool setPicture(const std::string& path) = 0;
    // paths[i] for monitor i of monitors(), an empty one kept; false where the backend sets
    // one picture for all monitors.
    virtual bool setPictures(const std::vector<std::string>& paths) {
        (void)paths;
        return false;
    }

    Placement placement_;
    int transitionMs_ = 0;
    std::string darkVariant_;
};

// What the program tells the backend it builds. Only the X11 root uses them: a backend
// that hands the desktop a path keeps nothing of its own between changes.
struct WallpaperBackendOptions {
    // The program ends soon after each change (the unattended run): a backend need keep
    // nothing for a later one. The X11 root then keeps its pixmap by the end of the
    // connection that made it, without a second connection for it.
    bool runEndsAfterChange = false;
    // When given, set to the depth of the screen the backend draws on itself (the X11 root
    // window), asked over its own connection, which it keeps for the pictures; 0 when it
    // draws on no screen of its own or cannot reach it (nothing is logged then).
    int* screenDepth = nullptr;
};

// The backend for the running session (see chooser.cpp), or the one that
// MURIVEX_WALLPAPER_BACKEND names.
std::unique_ptr<WallpaperBackend> makeWallpaperBackend(const WallpaperBackendOptions& options = {});

}  // namespace murivex
