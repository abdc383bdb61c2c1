#pragma once

#include <functional>
#include <string>

namespace murivex {

struct ScanHooks {
    // Called with each entry found: folder + separator + name.
    std::function<void(const std::string& entry)> append;
    // Called after each entry of a subfolder listing with the caption to show.
    std::function<void(const std::string& caption)> progress;
    // Asked after each progress call: true ends the scan there (the program is closing).
    std::function<bool()> stop;
};

// Appends the pictures of `folder`: its "*.bmp" files, then its "*.jpg" files (case
// ignored, hidden and system files and folders skipped, names holding CR or LF
// skipped), then, when recursive, every subfolder's whole scan in listing order. A
// folder already on the current descent path is not entered again. Ends by setting
// the caption back to the plain window caption, also when `stop` ended it early.
void scanFolder(const std::string& folder, bool recursive, const ScanHooks& hooks);

}  // namespace murivex
