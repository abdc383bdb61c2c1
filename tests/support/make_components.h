// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "make_app.h"
#include "program/program.h"

namespace testsupport {

// The main window and the logic behind it, wired as the program wires them, over a real
// settings file and program folder and the given (usually recording) services.
inline std::unique_ptr<murivex::Components> makeComponents(murivex::Settings& settings,
                                                           murivex::Messenger& messenger,
                                                           murivex::WallpaperBackend& wallpaper,
                                                           const std::string& programDirectory) {
    return std::make_unique<murivex::Components>(
        appEnvironment(settings, messenger, wallpaper, programDirectory));
}

}  // namespace testsupport
