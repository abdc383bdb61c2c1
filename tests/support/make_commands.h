#pragma once

#include <memory>
#include <string>

#include "app/commands.h"

namespace testsupport {

// The program's commands over a real settings file and program folder, with the
// given (usually recording) message and wallpaper services.
inline std::unique_ptr<murivex::Commands> makeCommands(murivex::Settings& settings,
                                                       murivex::Messenger& messenger,
                                                       murivex::WallpaperBackend& wallpaper,
                                                       const std::string& programDirectory,
                                                       bool unattended = false) {
    murivex::Commands::Environment env;
    env.settings = &settings;
    env.messenger = &messenger;
    env.wallpaper = &wallpaper;
    env.programDirectory = programDirectory;
    env.dialogFolder = programDirectory;  // a portable copy's
    env.unattended = unattended;
    return std::make_unique<murivex::Commands>(env);
}

}  // namespace testsupport
