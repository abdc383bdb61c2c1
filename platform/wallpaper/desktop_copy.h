// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace murivex {

// The desktop's own copy of the wallpaper file. Desktops that keep a path get a
// fresh file with a new generated name under the data folder, so they reload it,
// do not lose it when the original is deleted, and never see unsafe text in it.
class DesktopCopy {
  public:
    // folder: where the copies live; empty means desktopCopyFolder().
    explicit DesktopCopy(std::string folder = {});

    const std::string& folder() const { return folder_; }

    // Makes a fresh copy of `source` (hard link where possible, else a copy) and
    // returns its path, or an empty string when that is impossible (a missing file,
    // an unwritable folder). The name below the folder uses only [A-Za-z0-9._-] and
    // ends in ".bmp", or in the picture's own extension when the content is not a BMP.
    std::string make(const std::string& source);
    // Why the last make() returned an empty string.
    const std::string& lastError() const { return lastError_; }
    // The desktop took `current`: every older copy in the folder goes.
    void commit(const std::string& current);
    // The same, keeping each of `keep` (a fade's two pictures and the document naming them).
    void commit(const std::vector<std::string>& keep);
    // The desktop refused `current`: it goes, the older copies stay.
    void discard(const std::string& current);
    // commit(current) when the desktop took it, else discard(current); returns `taken`.
    bool settle(const std::string& current, bool taken);
    // The copy the desktop was last given: the one copy in the folder, or an empty string
    // when there is none (or more than one, as while a new copy waits for the desktop).
    std::string current() const;

  private:
    std::string makeFrom(int fd, const std::string& source);

    std::string folder_;
    std::string lastError_;
};

// $XDG_DATA_HOME/murivex, or $HOME/.local/share/murivex (XDG_DATA_HOME is used only
// when it is an absolute path).
std::string desktopCopyFolder();

// The extension (with its dot, lower case) a copy of this file gets, from its
// content: ".bmp", ".jpg", ".png", ".gif", ".webp", ".tif", ... For a content that is
// not recognised, the file's own extension when it is made of safe characters, else
// ".bmp". Empty when the file cannot be read.
std::string copyExtensionFor(const std::string& path);
// The same for a file already open (read from its start; the path only lends its
// extension).
std::string copyExtensionOf(int fd, const std::string& path);

// True when every character of `text` is one of [A-Za-z0-9._/-].
bool isSafePathText(const std::string& text);

}  // namespace murivex
