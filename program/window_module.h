// SPDX-License-Identifier: MIT
#pragma once

class QCoreApplication;
class QString;

namespace murivex {

class Messenger;

// The window part of the program: Qt Widgets, the main window, its dialogs and the
// message boxes. It lives in a library of its own (murivex-window.so) that the program
// loads only when it shows something, so an unattended run that just changes the
// wallpaper loads neither it nor Qt Widgets.
struct WindowModule {
    // The window's whole run (a second start hands over to the first); its exit status.
    // argv as Qt takes it (the platform switch in place).
    int (*runWindow)(int& argc, char** argv);
    // The application object for windows and message boxes, prepared; ends the program
    // with kExitNoWindowSystem when Qt cannot start on the display. The caller owns it.
    QCoreApplication* (*startGui)(int& argc, char** argv);
    // The message boxes, titled `title`; needs the object startGui made. The caller owns
    // it.
    Messenger* (*makeMessenger)(const QString& title);
    // The primary screen's depth as Qt reports it (0 when it knows none); needs the
    // object startGui made.
    int (*screenDepth)();
};

// The name under which the library gives its WindowModule (a function returning it).
inline constexpr char kWindowModuleEntry[] = "murivexWindowModule";
inline constexpr char kWindowModuleFile[] = "murivex-window.so";

// The window part, loaded on first use; null when it cannot be loaded, with the cause
// on standard error.
const WindowModule* windowModule();

}  // namespace murivex
