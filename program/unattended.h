// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

class QApplication;
class QCoreApplication;

namespace murivex {

// How the program makes its application objects.
struct ApplicationMakers {
    // What every application object gets (its name, its translations).
    std::function<void(QCoreApplication&)> prepare;
    // The application object for windows and message boxes, prepared; ends the program
    // with kExitNoWindowSystem when Qt cannot start on the display.
    std::function<std::unique_ptr<QApplication>(int& argc, char** argv)> startGui;
};

// The unattended run ("-random_and_quit"): loads the list, applies a random entry, saves
// the list and the settings (the main window's placement as the never-shown window
// keeps it) and returns the exit status (ExitStatus). It runs on a QCoreApplication: no
// widget, platform plugin, font or style is loaded on its way. Only a message (an empty
// list, a failure, a refusal) makes that object give way to the GUI one, which shows it
// and whatever follows. Without an X server to talk to, the GUI one is made at once,
// as before. argc and argv go to the application objects and must outlive the run.
int runUnattended(int& argc, char** argv, const ApplicationMakers& makers);

}  // namespace murivex
