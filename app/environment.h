// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "app/autostart_entry.h"
#include "app/exit_status.h"

namespace murivex {

class ListCommands;
class Messenger;
class Settings;
class WallpaperBackend;

// What the program's logic works with: the services it is given and the folders it
// keeps its files in and starts its dialogs in.
struct AppEnvironment {
    Settings* settings = nullptr;
    Messenger* messenger = nullptr;
    WallpaperBackend* wallpaper = nullptr;
    std::string programDirectory;
    std::string dialogFolder;  // where the add dialogs start before a folder is chosen
    bool unattended = false;
    // What an unattended run does once the list is loaded (a command of the command line);
    // empty: a random entry, as "-random_and_quit".
    std::function<ExitStatus(ListCommands&)> unattendedAction;
    bool reduceColors = false;  // the display runs at 8 bits per pixel or fewer
    AutostartProgram program;  // what a log-on entry written by "в автозагрузку" starts
    // $XDG_CACHE_HOME, where the list's hover thumbnails are kept.
    std::string cacheHome;
    // userStateFolder(): where the list files a save replaced, and a list the save at exit
    // could not write, are kept. Empty: no copies are kept.
    std::string stateFolder;

    // The list file and the converted bitmap, both in the program's folder.
    std::string listFilePath() const;
    std::string bitmapPath() const;
};

}  // namespace murivex
