#pragma once

#include <string>

namespace murivex {

// Puts text on the clipboard (the bytes decoded as UTF-8), replacing what was there.
void setClipboardText(const std::string& text);
// Opens a file with the program the desktop associates with it (xdg-open); does not
// wait. False when the desktop has no way to open it.
bool openWithDesktop(const std::string& path);

}  // namespace murivex
