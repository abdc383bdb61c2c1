// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "program/command_line.h"

class QCoreApplication;

namespace murivex {

struct WindowModule;

// How the program makes its application objects.
struct ApplicationMakers {
    // What every application object gets (its name, its translations).
    std::function<void(QCoreApplication&)> prepare;
    // The window part (the GUI application object, the message boxes), loaded when a
    // message is to be shown; null when it cannot be (the run then ends with
    // kExitNoWindowSystem, as when Qt cannot start on the display).
    std::function<const WindowModule*()> window;
};

// The unattended run ("-random_and_quit"): loads the list, applies a random entry, saves
// the list and the settings (the main window's placement as the never-shown window
// keeps it) and returns the exit status (ExitStatus). It runs on a QCoreApplication: no
// widget, platform plugin, font or style is loaded on its way. Only a message (an empty
// list, a failure, a refusal) makes that object give way to the GUI one, which shows it
// and whatever follows. Without an X server to talk to, the GUI one is made at once,
// as before. argc and argv go to the application objects and must outlive the run.
// With `command` (one of the history's commands but "--current"), that command is carried
// out instead of the random pick, and no message box is ever shown: whatever a box would
// say goes to the log (murivex.wallpaper, on standard error).
int runUnattended(int& argc, char** argv, const ApplicationMakers& makers,
                  const CommandLine* command = nullptr);

class ListCommands;

// A command (window_channel.h: "next", "previous", "set", "restore", "favourite", "ban") carried
// out by `commands`: the one place that maps the command line's commands to what they do. Its exit
// status; kExitFailed for a command it does not know. The channel's name of a command ("next",
// ...); "" for "--current".
const char* windowCommandName(WallpaperCommand command);
int runWindowCommand(ListCommands& commands, const std::string& command, int monitor,
                     const std::string& file);

// "--current": prints what the history says each monitor shows, one line each; 0.
int printCurrentWallpaper();

}  // namespace murivex
