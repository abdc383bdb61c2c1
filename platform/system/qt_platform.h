// SPDX-License-Identifier: MIT
#pragma once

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

// Decides from the session's environment, the platform plugins that are installed
// and whether the Wayland display answers. Qt's own choice stands when one of the
// platforms it tries can start; otherwise Wayland or X11 (XWayland), whichever can;
// otherwise `problem` says what is missing.
QtPlatformChoice chooseQtPlatform(const Environment& env, const std::set<std::string>& plugins,
                                  bool waylandReachable);

// The keys of the installed Qt platform plugins ("xcb", "wayland", "offscreen", ...),
// read from their metadata without loading them.
std::set<std::string> installedQtPlatforms();

// True when the Wayland display the environment names accepts a connection.
bool waylandDisplayReachable(const Environment& env);

}  // namespace murivex
