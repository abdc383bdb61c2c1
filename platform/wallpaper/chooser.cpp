// SPDX-License-Identifier: MIT
#include "platform/wallpaper/chooser.h"
#include "platform/system/ascii.h"

#include <map>

#include "platform/wallpaper/dbus_parts.h"
#include "platform/wallpaper/gsettings.h"
#include "platform/wallpaper/layer_shell.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/pcmanfm.h"
#include "platform/wallpaper/sway.h"
#include "platform/wallpaper/x11/x11_wallpaper.h"
#include "platform/wallpaper/xfce.h"

namespace murivex {
namespace {

// Picks the wallpaper backend for the session and builds it. chooseWallpaperBackend turns
// environment variables into a backend name and a reason, going from the most explicit sign to the
// vaguest: a forced name, the desktop list, variables of single desktops, then the display.
// makeWallpaperBackendNamed turns the name into an object, and makeWallpaperBackend joins the two
// for the running process. When nothing fits, the result is a backend that refuses each picture
// with the reason, so the reason reaches whoever sets a picture.
std::string get(const Environment& env, const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

// One entry of XDG_CURRENT_DESKTOP to a backend name, empty when unknown.
std::string backendForDesktop(const std::string& desktop) {
    // Keys must be in lower case, because the name looked up is lowered first. A value must be one
    // that makeWallpaperBackendNamed knows, or the session ends up with a refusing backend.
    static const std::map<std::string, std::string> table = {
        {"gnome", "gnome"},
        {"gnome-classic", "gnome"},
        {"gnome-flashback", "gnome"},
        {"ubuntu", "gnome"},
        {"unity", "gnome"},
        {"budgie", "gnome"},
        {"budgie-desktop", "gnome"},
        {"pantheon", "gnome"},
        {"x-cinnamon", "cinnamon"},
        {"cinnamon", "cinnamon"},
        {"mate", "mate"},
        {"kde", "kde"},
        {"plasma", "kde"},
        {"xfce", "xfce"},
        {"lxqt", "lxqt"},
        {"lxde", "lxde"},
        {"sway", "sway"},
        {"enlightenment", "enlightenment"},
        // wlroots-family compositors: no IPC of their own for the wallpaper, but the
        // layer-shell protocol that swaybg draws on.
        {"hyprland", "layer-shell"},
        {"river", "layer-shell"},
        {"labwc", "layer-shell"},
        {"niri", "layer-shell"},
        {"wayfire", "layer-shell"},
        {"wlroots", "layer-shell"},
    };
    auto it = table.find(asciiLowered(desktop));
    return it == table.end() ? std::string() : it->second;
}

// Stands in where no real backend can be had. It keeps the reason from the time of the choice and
// gives it again at each setPicture, so callers need no separate path for a missing backend.
class RefusingBackend : public WallpaperBackend {
  public:
    explicit RefusingBackend(std::string why) : why_(std::move(why)) {}
    std::string name() const override { return "none"; }

  protected:
    bool setPicture(const std::string&) override { return refuse(name(), why_); }

  private:
    std::string why_;
};

}  // namespace

// The names a forced choice is checked against. Each has its branch in makeWallpaperBackendNamed;
// a new backend needs both, since a name added only there could not be forced, and one added only
// here would be accepted and then refused.
const std::vector<std::string>& wallpaperBackendNames() {
    static const std::vector<std::string> names = {"x11",  "gnome",       "cinnamon",     "mate",
                                                   "kde",  "xfce",        "lxqt",         "lxde",
                                                   "sway", "layer-shell", "enlightenment"};
    return names;
}

WallpaperChoice chooseWallpaperBackend(const Environment& env) {
    const std::string forcedText = get(env, "MURIVEX_WALLPAPER_BACKEND");
    std::string forced = asciiLowered(forcedText);
    // A forced name settles the matter before the session is looked at. An unknown one gives
    // "none" instead of falling back to detection, so a misspelling shows up. Case is ignored in
    // the comparison, but the reason quotes the text as it was set.
    if (!forced.empty()) {
        for (const auto& n : wallpaperBackendNames())
            if (n == forced) return {n, "MURIVEX_WALLPAPER_BACKEND=" + forcedText};
        return {"none", "MURIVEX_WALLPAPER_BACKEND=" + forcedText + " names no backend"};
    }
    // The desktop named first wins: "ubuntu:GNOME", "Budgie:GNOME", "X-Cinnamon".
    // A wlroots-family name yields to a desktop named anywhere in the list and to a
    // sway socket.
    std::string desktops = get(env, "XDG_CURRENT_DESKTOP");
    bool layerShellDesktop = false;
    // Takes the list apart at its colons. "Hyprland:GNOME" first gives "Hyprland", which only sets
    // the flag, then "GNOME" from position 9, which returns gnome. The last entry puts start one
    // past the end, which stops the loop; an empty entry matches nothing and is passed over.
    for (size_t start = 0; start <= desktops.size();) {
        size_t colon = desktops.find(':', start);
        if (colon == std::string::npos) colon = desktops.size();
        std::string b = backendForDesktop(desktops.substr(start, colon - start));
        if (b == "layer-shell")
            layerShellDesktop = true;
        else if (!b.empty())
            return {b, "XDG_CURRENT_DESKTOP=" + desktops};
        start = colon + 1;
    }
    // Put before the reasons below, so that they also show the desktop list that did not settle
    // the choice; nothing is added when the variable is empty.
    const std::string desktop =
        desktops.empty() ? std::string() : "XDG_CURRENT_DESKTOP=" + desktops + ", ";
    if (!get(env, "KDE_SESSION_VERSION").empty())
        return {"kde", desktop + "KDE_SESSION_VERSION is set"};
    // Comes before the layer-shell flag is used, so a list naming only a wlroots-family desktop
    // still gives sway when its socket is set.
    if (!get(env, "SWAYSOCK").empty()) return {"sway", desktop + "SWAYSOCK is set"};
    if (layerShellDesktop)
        return {"layer-shell",
                "XDG_CURRENT_DESKTOP=" + desktops + " names a layer-shell compositor"};
    // Any other Wayland session: an X root window under XWayland is never seen there,
    // swaybg on the layer-shell protocol is (and refuses where that is missing).
    if (!get(env, "HYPRLAND_INSTANCE_SIGNATURE").empty())
        return {"layer-shell", desktop + "HYPRLAND_INSTANCE_SIGNATURE is set"};
    if (!get(env, "WAYLAND_DISPLAY").empty())
        return {"layer-shell", desktop + "a Wayland session of no known desktop (WAYLAND_DISPLAY=" +
                                   get(env, "WAYLAND_DISPLAY") + ")"};
    // A Wayland session may leave WAYLAND_DISPLAY unset, as clients then try a default socket
    // name; the session type still tells it apart from X.
    if (asciiLowered(get(env, "XDG_SESSION_TYPE")) == "wayland")
        return {"layer-shell", desktop +
                                   "a Wayland session of no known desktop "
                                   "(XDG_SESSION_TYPE=wayland)"};
    // Tested last because XWayland sets DISPLAY inside Wayland sessions too; it points to a plain
    // X session only once every Wayland sign above is absent.
    if (!get(env, "DISPLAY").empty())
        return {"x11",
                desktop + "an X session of no known desktop (DISPLAY=" + get(env, "DISPLAY") + ")"};
    return {"none", desktop + "neither a known desktop nor a display"};
}

std::unique_ptr<WallpaperBackend> makeWallpaperBackendNamed(
    const std::string& name, const std::string& why, const WallpaperBackendOptions& options) {
    // Cleared before any branch, so the caller is not left with a depth from an earlier backend,
    // whichever one is built now.
    if (options.screenDepth) *options.screenDepth = 0;
    if (name == "x11") return std::make_unique<X11WallpaperBackend>(std::string(), options);
    if (name == "gnome")
        return std::make_unique<GsettingsWallpaperBackend>(GsettingsDesktop::Gnome);
    if (name == "cinnamon")
        return std::make_unique<GsettingsWallpaperBackend>(GsettingsDesktop::Cinnamon);
    if (name == "mate") return std::make_unique<GsettingsWallpaperBackend>(GsettingsDesktop::Mate);
    if (name == "kde" || name == "enlightenment") {
        std::string missing;
        // A null result means the backend could not be made, with the reason in `missing`. That
        // reason goes into the refusing backend, so this function still returns an object.
        if (auto backend = makeDbusBackend(name, &missing)) return backend;
        return std::make_unique<RefusingBackend>(missing);
    }
    if (name == "xfce") return std::make_unique<XfceWallpaperBackend>();
    // LXQt and LXDE share one class; the flag is true for LXQt and false for LXDE.
    if (name == "lxqt") return std::make_unique<PcmanfmWallpaperBackend>(true);
    if (name == "lxde") return std::make_unique<PcmanfmWallpaperBackend>(false);
    if (name == "sway") return std::make_unique<SwayWallpaperBackend>();
    if (name == "layer-shell") return std::make_unique<LayerShellWallpaperBackend>();
    // Reached by "none" and by names with no branch above. The caller's reason comes first;
    // without one, a name such as "foo" gives "no backend is named foo".
    return std::make_unique<RefusingBackend>(why.empty() ? "no backend is named " + name : why);
}

std::unique_ptr<WallpaperBackend> makeWallpaperBackend(const WallpaperBackendOptions& options) {
    // The environment is read once here, so a later change to it does not alter a backend already
    // made.
    const WallpaperChoice choice = chooseWallpaperBackend(processEnvironment());
    if (choice.name == "none")
        qCWarning(lcWallpaper, "no backend: %s", choice.why.c_str());
    else
        qCDebug(lcWallpaper, "backend %s: %s", choice.name.c_str(), choice.why.c_str());
    // The text passed as the reason is used only when no branch takes the name. With no desktop
    // and no display it reads "no backend for this session: neither a known desktop nor a
    // display".
    return makeWallpaperBackendNamed(choice.name, "no backend for this session: " + choice.why,
                                     options);
}

}  // namespace murivex
