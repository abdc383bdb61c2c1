// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace murivex {

// What the command line asks for. A first argument of exactly "-random_and_quit" is the
// unattended run; "--help"/"-h" and "--version" print and exit; "--next", "--previous",
// "--set FILE" (with "--monitor N"), "--restore" and "--current" are the history's
// commands, each run without the window; "--favourite" and "--ban" (with "--monitor N")
// mark the picture shown; anything else (the switch in another case or
// position among it) starts the window as if it were not there.
enum class CommandLineAction { Window, Unattended, Help, Version, Command };

// The commands that change the wallpaper without the window, or tell what it shows.
enum class WallpaperCommand { None, Next, Previous, Set, Restore, Current, Favourite, Ban };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Window;
    WallpaperCommand command = WallpaperCommand::None;
    std::string file;  // "--set FILE"
    int monitor = -1;  // "--monitor N", from 0; -1: every monitor (a mark: the first one's)
    // Why the command cannot run ("--set needs a file"); the run then ends with status 1.
    std::string error;
    // The arguments the window is started despite, for the line on standard error.
    std::vector<std::string> unknown;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// "murivex: unknown option --random_and_quit, starting the window", for each argument
// not known (Qt's own options aside); empty when there is none.
std::string unknownArgumentsText(const CommandLine& line);

// The text "--help" prints: the switch, the exit statuses, the backend variable, the files.
std::string usageText();
// The line "--version" prints.
std::string versionText();

}  // namespace murivex
