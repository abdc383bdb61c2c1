// SPDX-License-Identifier: MIT
#pragma once

namespace murivex {

inline constexpr const char* kUnattendedSwitch = "-random_and_quit";

// The program's exit status. Only an unattended run ends with anything but
// kExitChanged, and only when it left the wallpaper as it was.
enum ExitStatus : int {
    kExitChanged = 0,        // the wallpaper was changed (or the window was used)
    kExitFailed = 1,         // a file could not be read or written (the report was shown)
    kExitEmptyList = 2,      // the list was empty
    kExitRefused = 3,        // the desktop refused the picture
    kExitNoWindowSystem = 4  // no display, or Qt could not start on it
};

}  // namespace murivex
