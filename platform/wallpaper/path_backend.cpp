// SPDX-License-Identifier: MIT
#include "platform/wallpaper/path_backend.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/qt_images.h"
#include "platform/wallpaper/x11/screen.h"

namespace murivex {

std::string pictureProblem(const std::string& path) {
    return qtImages().pictureProblem(path);
}

std::string fileUriFor(const std::string& path) {
    // The encoder on bytes: a path need not be UTF-8, which QUrl's (on a QString) needs.
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}

bool PathWallpaperBackend::setComposedWallpaper(const std::vector<std::string>& paths) {
    return setComposedWallpaper(monitors(), paths);
}

bool PathWallpaperBackend::setComposedWallpaper(const std::vector<WallpaperMonitor>& monitors,
                                                const std::vector<std::string>& paths) {
    if (monitors.empty()) return refuse(name(), "no X display tells the monitors apart");
    const std::string composed = composedPath();
    // The file at this path is both source and target: kept monitors take their part from the last
    // composition before the new one replaces it. On failure the desktop has not been told
    // anything yet.
    if (std::string why = composeMonitorPictures(monitors, paths, placement_, composed);
        !why.empty())
        return refuse(name(), why);
    // The flag has two readers: apply(), which may then span the picture over the screen, and
    // setPicture, which must not delete the composed file it was just given.
    spanned_ = true;
    // This class's own: a backend that composes a single picture too must not compose
    // the composed one again.
    const bool ok = PathWallpaperBackend::setPicture(composed);
    // Cleared after failure as well as success; left on, the next single picture would be handled
    // as a spanned one.
    spanned_ = false;
    return ok;
}

// The content is checked before copying, so an unreadable picture does not reach the desktop's
// folder. Both failures are logged here, and the caller just sees an empty path.
std::string PathWallpaperBackend::copyPicture(DesktopCopy& copy, const std::string& path) {
    if (std::string problem = pictureProblem(path); !problem.empty()) {
        refuse(name(), problem);
        return {};
    }
    std::string copyPath = copy.make(path);
    if (copyPath.empty()) refuse(name(), copy.lastError());
    return copyPath;
}

std::string PathWallpaperBackend::composedPath() const {
    return copy_.folder() + "/desktop.bmp_mv";
}

bool PathWallpaperBackend::setPicture(const std::string& path) {
    const std::string copy = copyPicture(copy_, path);
    // apply() runs while the arguments are evaluated, so settle() is told the outcome on failure
    // too. Returning early keeps the composed picture, which may still be showing.
    if (copy.empty() || !copy_.settle(copy, apply(copy))) return false;
    // A picture of its own on every monitor: the composed one no longer shows anywhere,
    // and a later composition must not take a kept monitor's part from it.
    if (!spanned_) ::unlink(composedPath().c_str());
    return true;
}

std::vector<WallpaperMonitor> x11Monitors(bool byOutput, std::string* why) {
    std::vector<WallpaperMonitor> out;
    std::string cause;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        if (why) *why = "no X display (DISPLAY is not set)";
        return out;
    }
    // xcb_connect fills in the screen number from the display name: ":0.1" gives 1, and ":0" gives
    // 0.
    int number = 0;
    // A failed connection is still an object and not null, which is why errors are asked from it
    // and why it is closed below in either case.
    xcb_connection_t* c = xcb_connect(display, &number);
    ScreenLayout layout;
    std::vector<std::string> names, outputs;
    if (xcb_connection_has_error(c))
        cause = "cannot connect to the X display " + printable(display) + " (xcb error " +
                std::to_string(xcb_connection_has_error(c)) + ")";
    else if (const xcb_screen_t* s = screenOf(c, number); !s)
        cause = "the X display " + printable(display) + " has no screen " + std::to_string(number);
    else if (!queryScreenLayout(c, s, layout, &names, &outputs))
        cause = "the X display " + printable(display) + " tells no monitors";
    else
        for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
            const PixelRect& r = layout.monitors[i];
            // The lists of names and outputs may be shorter than the list of monitors, so each
            // index is checked.
            std::string name = i < names.size() ? names[i] : std::string();
            if (byOutput) {
                const std::string output = i < outputs.size() ? outputs[i] : std::string();
                if (output.empty()) {
                    qCDebug(lcWallpaper, "monitor %s left out: it has no output",
                            printable(name).c_str());
                    // Leaving one out shifts the later ones, so an index in the result need not be
                    // the index in the layout.
                    continue;
                }
                name = output;
            }
            out.push_back({name, r.x, r.y, r.w, r.h});
        }
    xcb_disconnect(c);
    // The query worked but nothing was kept, so a cause has to be given here.
    if (out.empty() && cause.empty())
        cause = "the X display " + printable(display) + " has no monitor with an output";
    if (why && out.empty()) *why = cause;
    return out;
}

}  // namespace murivex
