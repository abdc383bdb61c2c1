// SPDX-License-Identifier: MIT
#include "program/program_environment.h"

#include "platform/system/paths.h"

namespace murivex {

// Gathers the services and folders the logic needs into one AppEnvironment, which holds plain
// pointers to the three services, so they must outlive its use.
AppEnvironment programEnvironment(Settings& settings, Messenger& messenger,
                                  WallpaperBackend& wallpaper, bool unattended, int screenDepth) {
    AppEnvironment env;
    env.settings = &settings;
    env.messenger = &messenger;
    env.wallpaper = &wallpaper;
    env.programDirectory = programDirectory();
    env.dialogFolder = dialogStartFolder();
    env.unattended = unattended;
    env.program = {executablePath(), isInstalledCopy(executableDirectory())};
    // A depth of 8 reduces colours and 24 does not; 0 fails the first test.
    env.reduceColors = screenDepth > 0 && screenDepth <= 8;
    env.cacheHome = xdgBaseFolder("XDG_CACHE_HOME", ".cache");
    env.stateFolder = userStateFolder();
    return env;
}

}  // namespace murivex
