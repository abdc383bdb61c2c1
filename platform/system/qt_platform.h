// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <set>
#include <string>

#include "platform/system/environment.h"

namespace murivex {

// The Qt platform plugin the program starts on, decided before the application
// object exists: Qt aborts the whole process when the plugin it picks cannot start.
struct QtPlatformChoice {
    std::string platform;  // "-platform" value to use; empty leaves Qt's own choice
    std::string problem;   // not empty: no window system can be used here, and why
};

// Whether a platform plugin with the given key is installed; asked only for the
// platforms the choice depends on.
using QtPlatformInstalled = std::function<bool(const std::string& key)>;

// Decides from the session's environment, the platform plugins that are installed
// and whether the Wayland display answers. Qt's own choice stands when one of the
// platforms it tries can start; otherwise Wayland or X11 (XWayland), whichever can;
// otherwise `problem` says what is missing.
QtPlatformChoice chooseQtPlatform(const Environment& env, const QtPlatformInstalled& installed,
                                  bool waylandReachable);
inline QtPlatformChoice chooseQtPlatform(const Environment& env,
                                         const std::set<std::string>& plugins,
                                         bool waylandReachable) {
    return chooseQtPlatform(
        env, [&](const std::string& key) { return plugins.count(key) > 0; }, waylandReachable);
}

// The keys of the installed Qt platform plugins ("xcb", "wayland", "offscreen", ...),
// read from their metadata without loading them.
std::set<std::string> installedQtPlatforms();

// Whether a plugin with this key is installed, as installedQtPlatforms() would say. The
// files named after the key (libqxcb.so for "xcb") are read first, so the usual answer
// costs one plugin's metadata instead of a dozen (about 3 ms at every start).
bool qtPlatformInstalled(const std::string& key);

// True when the Wayland display the environment names accepts a connection.
bool waylandDisplayReachable(const Environment& env);

}  // namespace murivex
