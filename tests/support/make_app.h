// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "app/app_logic.h"
#include "app/environment.h"

namespace testsupport {

// The environment of a portable copy in `programDirectory` (its executable there too), with the
// given (usually recording) message and wallpaper services.
inline murivex::AppEnvironment appEnvironment(murivex::Settings& settings,
                                              murivex::Messenger& messenger,
                                              murivex::WallpaperBackend& wallpaper,
                                              const std::string& programDirectory) {
    murivex::AppEnvironment env;
    env.settings = &settings;
    env.messenger = &messenger;
    env.wallpaper = &wallpaper;
    env.programDirectory = programDirectory;
    env.dialogFolder = programDirectory;
    env.program = {programDirectory + "/murivex", false};
    return env;
}

// The program's logic, without a window, over a real settings file and program folder.
inline std::unique_ptr<murivex::AppLogic> makeAppLogic(murivex::Settings& settings,
                                                       murivex::Messenger& messenger,
                                                       murivex::WallpaperBackend& wallpaper,
                                                       const std::string& programDirectory,
                                                       bool unattended = false) {
    murivex::AppEnvironment env = appEnvironment(settings, messenger, wallpaper, programDirectory);
    env.unattended = unattended;
    return std::make_unique<murivex::AppLogic>(env);
}

}  // namespace testsupport
