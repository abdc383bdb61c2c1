// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

#include "platform/wallpaper/path_backend.h"
#include "platform/wallpaper/placement.h"

namespace murivex {

// The running desktop of pcmanfm-qt (LXQt) or pcmanfm (LXDE): both take
// --set-wallpaper from anyone, but only a running instance draws it.
struct PcmanfmInstance {
    pid_t pid = 0;        // 0 when no instance is running
    std::string profile;  // the --profile it runs with, "default" without one
};

// pcmanfm-qt: the owner of org.pcmanfm.PCManFM on the session bus (in murivex-dbus.so,
// see dbus_parts.h).
PcmanfmInstance findPcmanfmQtInstance();
// The instance of that process: its profile from its command line; none when it is gone.
PcmanfmInstance pcmanfmInstanceOf(pid_t pid);
// pcmanfm: the process behind its single-instance socket,
// $XDG_RUNTIME_DIR/pcmanfm-socket-HOST-DISPLAYNUMBER.
PcmanfmInstance findPcmanfmInstance();

// The profile a command line selects ("-p NAME", "--profile NAME", "--profile=NAME").
std::string profileFromCommandLine(const std::vector<std::string>& args);

// The wallpaper mode the profile keeps (as the desktop reads it), "" when none is kept.
std::string pcmanfmQtWallpaperMode(const std::string& profile);
std::string pcmanfmWallpaperMode(const std::string& profile);

// True when that mode shows no picture (LXQt "none", LXDE "color", or none kept).
bool wallpaperModeShowsNoPicture(bool qt, const std::string& mode);

// The command that hands `path` to the desktop; with a mode that fills the screen
// when the current one shows no picture, else leaving the user's mode alone.
std::vector<std::string> pcmanfmSetWallpaperCommand(bool qt, const std::string& path,
                                                    const std::string& currentMode);

// The command that hands `path` to the desktop with the chosen placement: pcmanfm's
// crop, fit, stretch, center or tile; pcmanfm-qt's the same but stretch for fill (it takes
// no zoom from its command line). Neither takes a background colour there.
std::vector<std::string> pcmanfmPlacedWallpaperCommand(bool qt, const std::string& path,
                                                       const Placement& placement);

// LXQt (`pcmanfm-qt`) and LXDE (`pcmanfm`): --set-wallpaper PATH, only while their
// desktop instance runs (else the path is stored and nothing is drawn), with a
// filling mode when the profile's mode shows no picture.
class PcmanfmWallpaperBackend : public PathWallpaperBackend {
  public:
    // findInstance: how the running desktop is found (its pid, 0 for none, and
    // profile); the session bus or pcmanfm's socket by default.
    using Finder = std::function<PcmanfmInstance()>;
    PcmanfmWallpaperBackend(bool qt, DesktopCopy copy = DesktopCopy(), Finder findInstance = {});
    std::string name() const override { return qt_ ? "lxqt" : "lxde"; }
    // The RandR 1.5 monitors of the X display ($DISPLAY); none without one.
    std::vector<WallpaperMonitor> monitors() override;
    // pcmanfm: each monitor's picture placed in its part of one picture of the whole screen
    // (as for GNOME), shown with its spanning mode, "screen". pcmanfm-qt has neither that mode
    // nor a picture per screen on its command line: the first picture given goes to every
    // screen, and the log says so.
    bool setPictures(const std::vector<std::string>& paths) override;
    // pcmanfm's picture composed for the monitors as they were does not follow them.
    bool followsMonitorChanges(bool perMonitor) const override { return qt_ || !perMonitor; }

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    bool qt_;
    Finder find_;
};

}  // namespace murivex
