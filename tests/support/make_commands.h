#pragma once

#include <memory>
#include <string>

#include "app/commands.h"

namespace testsupport {

// The environment of a portable copy in `programDirectory`, with the given (usually
// recording) message and wallpaper services.
inline murivex::Commands::Environment commandsEnvironment(murivex::Settings& settings,
                                                          murivex::Messenger& messenger,
                                                          murivex::WallpaperBackend& wallpaper,
                                                          const std::string& programDirectory) {
    murivex::Commands::Environment env;
    env.settings = &settings;
    env.messenger = &messenger;
    env.wallpaper = &wallpaper;
    env.programDirectory = programDirectory;
    env.dialogFolder = programDirectory;
    return env;
}

// The program's commands over a real settings file and program folder.
inline std::unique_ptr<murivex::Commands> makeCommands(murivex::Settings& settings,
                                                       murivex::Messenger& messenger,
                                                       murivex::WallpaperBackend& wallpaper,
                                                       const std::string& programDirectory,
                                                       bool unattended = false) {
    murivex::Commands::Environment env =
        commandsEnvironment(settings, messenger, wallpaper, programDirectory);
    env.unattended = unattended;
    return std::make_unique<murivex::Commands>(env);
}

}  // namespace testsupport
