// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <string>

namespace murivex {

// "murivex.wallpaper": which backend was chosen and why, and the exact cause of every
// refusal (a tool's arguments, exit status and error output; a D-Bus error; the X
// visual refused; the picture that could not be read). Warnings are shown by default;
// QT_LOGGING_RULES="murivex.wallpaper*=true" adds the details of every step.
Q_DECLARE_LOGGING_CATEGORY(lcWallpaper)

// Text for one log line: line breaks and other control characters as \n, \xHH.
std::string printable(const std::string& text);

// Logs why `backend` refused a picture as a warning and returns false, so that a
// refusal reads `return refuse("gnome", cause);`.
bool refuse(const std::string& backend, const std::string& cause);

}  // namespace murivex
