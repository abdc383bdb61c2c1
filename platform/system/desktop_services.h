// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace murivex {

// Puts text on the clipboard (the bytes decoded as UTF-8), replacing what was there.
void setClipboardText(const std::string& text);

// Why the desktop could not open a file.
struct DesktopOpenFailure {
    // No program for this kind of file, or no xdg-open to find one (its status 3, or
    // not on PATH); otherwise the program it found failed (status 4) or xdg-open did.
    bool noProgram = false;
    std::string cause;  // what happened, with xdg-open's own words when it said any
};

// Opens a file with the program the desktop associates with it: xdg-open, in a session
// of its own so that it outlives us, without waiting for it. When it cannot, the cause
// goes to the murivex.desktop log and to `failed`: at once when xdg-open cannot be
// started (then false), or from the event loop when it ends with a failure status.
bool openWithDesktop(const std::string& path,
                     const std::function<void(const DesktopOpenFailure&)>& failed);

}  // namespace murivex
