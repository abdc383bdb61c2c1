// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/wallpaper/backends.h"
#include "support/env_guard.h"
#include "support/log_capture.h"

using murivex::chooseWallpaperBackend;
using murivex::Environment;

namespace {

// Checks how a session's environment variables decide which wallpaper backend is used, and what
// the loader then builds from that decision. Two tests hand chooseWallpaperBackend an Environment
// of their own and compare the name and reason it returns, while the loader test sets the override
// in the process environment because makeWallpaperBackend takes no argument. The name links the
// steps: it is what the choice returns, what makeWallpaperBackendNamed accepts and what the built
// backend reports. The reason travels the same way into the "none" backend, which logs it when it
// refuses.
struct DetectCase {
    // Printed only when the row fails, since the loop has no other way to tell which session was
    // being tried.
    const char* what;
    // Holds just the variables that matter to the row; {} is a session with none of them set,
    // which must yield "none".
    Environment env;
    const char* expected;
};

// Rows that set several variables pin the order of precedence. The override beats the desktop
// name, a named desktop or KDE_SESSION_VERSION beats a generic wlroots entry, SWAYSOCK beats the
// Hyprland signature, and any sign of Wayland beats DISPLAY, because XWayland sets DISPLAY too.
TEST(WallpaperDetect, ChoosesTheBackendForTheSession) {
    // XDG_CURRENT_DESKTOP is a colon-separated list matched without regard to case. "Foo::XFCE"
    // splits into "Foo", an empty entry and "XFCE"; the first two match nothing, so the result is
    // "xfce".
    const DetectCase cases[] = {
        {"nothing at all", {}, "none"},
        {"plain X11", {{"DISPLAY", ":0"}}, "x11"},
        {"X11 with a window manager we do not know",
         {{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}},
         "x11"},
        {"GNOME", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":0"}}, "gnome"},
        {"Ubuntu's list, first entry unknown to GNOME",
         {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         "gnome"},
        {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity"}}, "gnome"},
        {"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, "gnome"},
        {"GNOME on Wayland",
         {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "gnome"},
        {"Cinnamon", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, "cinnamon"},
        {"MATE, lower case", {{"XDG_CURRENT_DESKTOP", "mate"}}, "mate"},
        {"KDE by desktop name", {{"XDG_CURRENT_DESKTOP", "KDE"}}, "kde"},
        {"KDE by session version only", {{"KDE_SESSION_VERSION", "5"}, {"DISPLAY", ":0"}}, "kde"},
        {"XFCE", {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", ":0"}}, "xfce"},
        {"LXQt", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, "lxqt"},
        {"LXDE", {{"XDG_CURRENT_DESKTOP", "LXDE"}}, "lxde"},
        {"sway by name",
         {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         "sway"},
        {"sway socket under another name",
         {{"XDG_CURRENT_DESKTOP", "wlroots"}, {"SWAYSOCK", "/run/user/1/sway-ipc.sock"}},
         "sway"},
        {"Enlightenment: its own background, drawn over the X root",
         {{"XDG_CURRENT_DESKTOP", "Enlightenment"}, {"DISPLAY", ":0"}},
         "enlightenment"},
        {"Enlightenment, lower case", {{"XDG_CURRENT_DESKTOP", "enlightenment"}}, "enlightenment"},
        {"Enlightenment on Wayland",
         {{"XDG_CURRENT_DESKTOP", "ENLIGHTENMENT"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "enlightenment"},
        {"override to enlightenment",
         {{"MURIVEX_WALLPAPER_BACKEND", "Enlightenment"}, {"DISPLAY", ":0"}},
         "enlightenment"},
        {"an unknown entry is skipped", {{"XDG_CURRENT_DESKTOP", "Foo::XFCE"}}, "xfce"},
        {"Hyprland: swaybg on the layer shell, not the X root of XWayland",
         {{"XDG_CURRENT_DESKTOP", "Hyprland"},
          {"HYPRLAND_INSTANCE_SIGNATURE", "abc"},
          {"WAYLAND_DISPLAY", "wayland-1"},
          {"DISPLAY", ":1"}},
         "layer-shell"},
        {"Hyprland by its signature only", {{"HYPRLAND_INSTANCE_SIGNATURE", "abc"}}, "layer-shell"},
        {"Hyprland with a sway socket",
         {{"HYPRLAND_INSTANCE_SIGNATURE", "abc"}, {"SWAYSOCK", "/s"}},
         "sway"},
        {"river", {{"XDG_CURRENT_DESKTOP", "river"}, {"DISPLAY", ":1"}}, "layer-shell"},
        {"labwc", {{"XDG_CURRENT_DESKTOP", "labwc:wlroots"}}, "layer-shell"},
        {"niri", {{"XDG_CURRENT_DESKTOP", "niri"}}, "layer-shell"},
        {"wayfire", {{"XDG_CURRENT_DESKTOP", "Wayfire"}}, "layer-shell"},
        {"a named desktop later in the list wins over wlroots",
         {{"XDG_CURRENT_DESKTOP", "wlroots:LXQt"}},
         "lxqt"},
        {"KDE session version wins over a wlroots name",
         {{"XDG_CURRENT_DESKTOP", "wlroots"}, {"KDE_SESSION_VERSION", "6"}},
         "kde"},
        {"unknown Wayland compositor with XWayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         "layer-shell"},
        {"phosh's compositor, no desktop name", {{"WAYLAND_DISPLAY", "wayland-0"}}, "layer-shell"},
        {"Wayland session type",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
         "layer-shell"},
        {"an X11 session type with an unknown desktop",
         {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":0"}},
         "x11"},
        {"override beats the session",
         {{"MURIVEX_WALLPAPER_BACKEND", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
         "x11"},
        {"override ignores case", {{"MURIVEX_WALLPAPER_BACKEND", "Sway"}}, "sway"},
        {"override to an unknown name refuses",
         {{"MURIVEX_WALLPAPER_BACKEND", "windows"}, {"DISPLAY", ":0"}},
         "none"},
        {"empty override is no override",
         {{"MURIVEX_WALLPAPER_BACKEND", ""}, {"DISPLAY", ":0"}},
         "x11"},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseWallpaperBackend(c.env).name, c.expected) << c.what;
}

// Takes the names from wallpaperBackendNames instead of a list of its own, so a backend added
// there is covered at once and fails here if the loader cannot build it under that name.
TEST(WallpaperDetect, LoaderMakesTheNamedBackend) {
    for (const auto& name : murivex::wallpaperBackendNames()) {
        // Has to be in place before the loader runs, and lives for one pass of the loop so that
        // each name is forced separately.
        testsupport::EnvGuard forced("MURIVEX_WALLPAPER_BACKEND", name);
        EXPECT_EQ(murivex::makeWallpaperBackend()->name(), name);
    }
    // Nothing detected: a backend that refuses.
    auto none = murivex::makeWallpaperBackendNamed("none");
    // "none" yields a real object, not a null pointer, so a caller can use it like any other
    // backend and sees the refusal as a false return.
    EXPECT_EQ(none->name(), "none");
    EXPECT_FALSE(none->setWallpaper("/etc/hostname"));
}

// The log says why a backend was chosen: the variables that decided.
TEST(WallpaperDetect, TheChoiceNamesWhatDecidedIt) {
    const struct {
        Environment env;
        const char* name;
        // The complete reason, with values as the user wrote them: the override "Sway" selects
        // "sway", yet the reason keeps "MURIVEX_WALLPAPER_BACKEND=Sway".
        const char* why;
    } cases[] = {
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "gnome", "XDG_CURRENT_DESKTOP=ubuntu:GNOME"},
        {{{"MURIVEX_WALLPAPER_BACKEND", "Sway"}}, "sway", "MURIVEX_WALLPAPER_BACKEND=Sway"},
        {{{"MURIVEX_WALLPAPER_BACKEND", "windows"}},
         "none",
         "MURIVEX_WALLPAPER_BACKEND=windows names no backend"},
        {{{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":0"}},
         "x11",
         "XDG_CURRENT_DESKTOP=i3, an X session of no known desktop (DISPLAY=:0)"},
        {{{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         "layer-shell",
         "XDG_CURRENT_DESKTOP=Hyprland names a layer-shell compositor"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         "layer-shell",
         "a Wayland session of no known desktop (WAYLAND_DISPLAY=wayland-0)"},
        {{{"KDE_SESSION_VERSION", "5"}}, "kde", "KDE_SESSION_VERSION is set"},
        {{}, "none", "neither a known desktop nor a display"},
    };
    for (const auto& c : cases) {
        const murivex::WallpaperChoice choice = murivex::chooseWallpaperBackend(c.env);
        EXPECT_EQ(choice.name, c.name) << c.why;
        // Compares the whole text, so rewording a reason means changing its row as well.
        EXPECT_EQ(choice.why, c.why);
    }
    // The refusing backend says why at every refusal.
    testsupport::LogCapture log;
    // An empty environment gives the reason "neither a known desktop nor a display", as in the
    // last row above. It is passed on explicitly because the name "none" alone does not tell why
    // nothing was chosen.
    const std::string why = murivex::chooseWallpaperBackend({}).why;
    EXPECT_FALSE(murivex::makeWallpaperBackendNamed("none", why)->setWallpaper("/etc/hostname"));
    // Stops the test here on a mismatch, since the next check reads element 0 and an empty list
    // has none. One refusal must log exactly one warning.
    ASSERT_EQ(log.warnings("murivex.wallpaper").size(), 1u) << log.dump();
    EXPECT_EQ(log.warnings("murivex.wallpaper")[0], "none: " + why);
}

}  // namespace
