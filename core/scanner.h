// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace murivex {

// Where a recursive scan stands after an entry of a subfolder listing: the folder
// being listed and the name of the entry reached next ("" once the listing is done).
struct ScanProgress {
    std::string_view folder;
    std::string_view reached;
    // kSearchingCaption + folder + separator + reached.
    std::string caption() const;
};

struct ScanHooks {
    // Called with each entry found: folder + separator + name.
    std::function<void(const std::string& entry)> append;
    // Called after each entry of a subfolder listing.
    std::function<void(const ScanProgress& progress)> progress;
    // Asked after each progress call: true ends the scan there (the program is closing).
    std::function<bool()> stop;
};

// Appends the pictures of `folder`: its "*.bmp" files, then its "*.jpg" files (case
// ignored, hidden and system files and folders skipped, names holding CR or LF
// skipped), then, when recursive, every subfolder's whole scan in listing order. With
// `allFormats` the JPEG group takes ".jpeg", ".jpe" and ".jfif" as well, and every other
// picture format follows it (see pictureGroup). A folder already on the current descent
// path is not entered again; `stop` can end the scan early. The caller sets the plain
// window caption back at the end.
void scanFolder(const std::string& folder, bool recursive, const ScanHooks& hooks,
                bool allFormats = false);

}  // namespace murivex
