// SPDX-License-Identifier: MIT
#include "program/command_line.h"

#include <cstring>

#include "app/exit_status.h"
#include "platform/system/version.h"
#include "platform/wallpaper/backends.h"

namespace murivex {

// Turns the argument list into one action and builds the two texts that are printed instead of a
// run. The unattended switch is tested against the first argument alone; after that the arguments
// are scanned from left to right and the first match decides. The usage text takes its backend
// names from the wallpaper code at run time.
CommandLineAction parseCommandLine(int argc, const char* const* argv) {
    // Without arguments argv[1] is the null that ends the array, which strcmp must not be given.
    if (argc > 1 && std::strcmp(argv[1], kUnattendedSwitch) == 0)
        return CommandLineAction::Unattended;
    // The leftmost match returns, so "--version --help" gives Version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return CommandLineAction::Help;
        if (std::strcmp(argv[i], "--version") == 0) return CommandLineAction::Version;
    }
    return CommandLineAction::Window;
}

std::string usageText() {
    std::string backends;
    for (const std::string& name : wallpaperBackendNames()) {
        // The separator goes before the second and later names: a and b give "a, b", and a single
        // name gets no comma.
        if (!backends.empty()) backends += ", ";
        backends += name;
    }
    return "Usage: murivex                   the window with the list of pictures\n"
           "       murivex -random_and_quit  a random picture from the list as the wallpaper,\n"
           "                                 without the window, then exit\n"
           "       murivex --help | --version\n"
           "\n"
           "Exit status of -random_and_quit:\n"
           "  0  the wallpaper was changed\n"
           "  1  a file could not be read or written (the error was shown)\n"
           "  2  the list is empty\n"
           "  3  the desktop refused the picture\n"
           "  4  no window system: no display, or Qt cannot start on it\n"
           "\n"
           "Environment:\n"
           "  MURIVEX_WALLPAPER_BACKEND  skips the desktop detection: " +
           backends +
           "\n"
           "  QT_LOGGING_RULES='murivex.wallpaper*=true'  logs the backend chosen and why a\n"
           "                             desktop refused the picture\n"
           "\n"
           "Files:\n"
           "  Fons.txt, bitmap.bmp_mv    the list and the converted picture: in\n"
           "                             $XDG_DATA_HOME/murivex (~/.local/share/murivex) for\n"
           "                             an installed copy, beside the executable otherwise\n"
           "  $XDG_CONFIG_HOME/murivex.INI  the settings (~/.config/murivex.INI)\n";
}

std::string versionText() {
    // Starting from a std::string makes each + join text.
    return std::string("murivex ") + MURIVEX_VERSION + "\n";
}

}  // namespace murivex
