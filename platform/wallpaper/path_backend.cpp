// SPDX-License-Identifier: MIT
#include "platform/wallpaper/path_backend.h"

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
    const std::vector<WallpaperMonitor> monitors = this->monitors();
    if (monitors.empty()) return refuse(name(), "no X display tells the monitors apart");
    const std::string composed = copy_.folder() + "/desktop.bmp_mv";
    if (std::string why = composeMonitorPictures(monitors, paths, placement_, composed);
        !why.empty())
        return refuse(name(), why);
    spanned_ = true;
    const bool ok = setPicture(composed);
    spanned_ = false;
    return ok;
}

std::string PathWallpaperBackend::copyPicture(DesktopCopy& copy, const std::string& path) {
    if (std::string problem = pictureProblem(path); !problem.empty()) {
        refuse(name(), problem);
        return {};
    }
    std::string copyPath = copy.make(path);
    if (copyPath.empty()) refuse(name(), copy.lastError());
    return copyPath;
}

bool PathWallpaperBackend::setPicture(const std::string& path) {
    const std::string copy = copyPicture(copy_, path);
    return !copy.empty() && copy_.settle(copy, apply(copy));
}

// The RandR 1.5 monitors of the X display ($DISPLAY), named by RandR (the monitor's name, or
// with `byOutput` its first output's, where a monitor without an output is left out); none
// without an X display.
std::vector<WallpaperMonitor> x11Monitors(bool byOutput) {
    std::vector<WallpaperMonitor> out;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return out;
    int number = 0;
    xcb_connection_t* c = xcb_connect(display, &number);
    ScreenLayout layout;
    std::vector<std::string> names, outputs;
    if (!xcb_connection_has_error(c))
        if (const xcb_screen_t* s = screenOf(c, number);
            s && queryScreenLayout(c, s, layout, &names, &outputs))
            for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
                const PixelRect& r = layout.monitors[i];
                std::string name = i < names.size() ? names[i] : std::string();
                if (byOutput) {
                    const std::string output = i < outputs.size() ? outputs[i] : std::string();
                    if (output.empty()) {
                        qCDebug(lcWallpaper, "monitor %s left out: it has no output",
                                printable(name).c_str());
                        continue;
                    }
                    name = output;
                }
                out.push_back({name, r.x, r.y, r.w, r.h});
            }
    xcb_disconnect(c);
    return out;
}

}  // namespace murivex
