// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/environment.h"
#include "platform/wallpaper/desktop_copy.h"
#include "platform/wallpaper/pcmanfm.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

// Backend names, also the values MURIVEX_WALLPAPER_BACKEND takes.
const std::vector<std::string>& wallpaperBackendNames();

// Which backend suits a session with this environment: one of
// wallpaperBackendNames(), or "none" when no backend applies; and why, in words
// naming the variables that decided ("XDG_CURRENT_DESKTOP=ubuntu:GNOME").
struct WallpaperChoice {
    std::string name;
    std::string why;
};
WallpaperChoice chooseWallpaperBackend(const Environment& env);
// The name alone.
std::string detectWallpaperBackend(const Environment& env);

// The backend of that name; one that refuses every picture ("none") for any
// other name, logging `why` (or that no backend has the name) at every refusal.
std::unique_ptr<WallpaperBackend> makeWallpaperBackendNamed(const std::string& name,
                                                            const std::string& why = {});

// True when the file holds a picture this platform can read, judged by its content.
bool isReadablePicture(const std::string& path);
// Why it does not ("cannot open <path>: <reason>", ...); empty when it does.
std::string pictureProblem(const std::string& path);

// "file://" + the path with every byte outside [A-Za-z0-9/._~-] percent-encoded.
std::string fileUriFor(const std::string& path);

// Base of the backends that hand the desktop a path: checks the picture, makes the
// desktop's own copy, hands that over and clears away the older copies.
class PathWallpaperBackend : public WallpaperBackend {
  public:
    explicit PathWallpaperBackend(DesktopCopy copy) : copy_(std::move(copy)) {}
    bool setWallpaper(const std::string& path) override;
    const DesktopCopy& desktopCopy() const { return copy_; }

  protected:
    // Hands the copy's path to the desktop; true when the desktop took it.
    virtual bool apply(const std::string& copyPath) = 0;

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

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    GsettingsDesktop desktop_;
    bool spanned_ = false;
};

// XFCE through `xfconf-query -c xfce4-desktop`.
class XfceWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit XfceWallpaperBackend(DesktopCopy copy = DesktopCopy())
        : PathWallpaperBackend(std::move(copy)) {}
    std::string name() const override { return "xfce"; }
    // The RandR 1.5 monitors of the X display ($DISPLAY), each named by its first output as
    // xfdesktop names its monitors; a monitor without an output, which xfdesktop does not
    // know, is left out.
    std::vector<WallpaperMonitor> monitors() override;
    // Each monitor's last-image properties (every workspace it has one for; workspace 0 of
    // a monitor that has none) get the copy of its own picture (in the copies' folder,
    // monitor-N/ for monitor N from 1).
    bool setWallpapers(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;
};

// Of the channel's last-image properties, those of the monitor of that name (every screen
// and workspace).
std::vector<std::string> xfceMonitorImageProperties(const std::vector<std::string>& properties,
                                                    const std::string& monitor);

// The xfconf properties to create when the channel has no last-image yet: one per
// monitor name ("monitor0" when none is known), workspace 0.
std::vector<std::string> xfceNewImageProperties(const std::vector<std::string>& monitors);
// Names of the connected RandR outputs of the X display `display` (empty when there
// is no X server).
std::vector<std::string> connectedOutputNames(const char* display);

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
    bool setWallpapers(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;

  private:
    bool qt_;
    Finder find_;
    bool spanned_ = false;
};

// The active outputs of the sway of $SWAYSOCK, as swaymsg -t get_outputs lists them, each
// with a name sway may be handed back as a word of a command (any other is left out and
// logged); none when swaymsg fails (logged).
std::vector<WallpaperMonitor> swayOutputs();

// sway and other compositors that speak its IPC: swaymsg output * bg PATH fill.
// sway expands the path like a shell word, so only a path made of [A-Za-z0-9._/-]
// is ever handed over; any other is refused.
class SwayWallpaperBackend : public PathWallpaperBackend {
  public:
    explicit SwayWallpaperBackend(DesktopCopy copy = DesktopCopy())
        : PathWallpaperBackend(std::move(copy)) {}
    std::string name() const override { return "sway"; }
    // The active outputs, as swaymsg -t get_outputs lists them.
    std::vector<WallpaperMonitor> monitors() override;
    // swaymsg output NAME bg for each output given a picture, each from a copy of its own
    // (in the copies' folder, output-NAME/), which the others' copies never clear away.
    bool setWallpapers(const std::vector<std::string>& paths) override;

  protected:
    bool apply(const std::string& copyPath) override;
};

}  // namespace murivex
