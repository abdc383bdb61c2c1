// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murivex {

// One entry of a folder listing, with the attributes the scanner filters on.
struct FolderEntry {
    std::string_view name;   // valid while its listing lives and is not read again
    bool hidden = false;     // the name begins with "."
    bool directory = false;  // a directory, or a symbolic link to one
    bool system = false;     // neither a regular file nor a directory (socket, FIFO, device)
};

// A whole folder, read in one pass and put in name order (see nameOrderLess). The
// type of an entry comes from the listing itself; the file system is asked only
// where the listing cannot say (an unknown type, a symbolic link), and never for a
// hidden entry, which every caller skips anyway.
class FolderListing {
  public:
    // Reads `folder` ("" is the current folder). False, with no entries, when the
    // folder does not exist or cannot be read.
    bool read(const std::string& folder);

    std::size_t size() const { return entries_.size(); }
    const FolderEntry& operator[](std::size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // The folder itself, for loop detection.
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }

  private:
    std::string names_;  // every name, each followed by a NUL
    std::vector<FolderEntry> entries_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// The enumeration order of names within a folder, as Windows file systems keep it:
// ASCII letters compared without case (as upper case, so "_" comes after the
// letters), then, for names equal that way, byte for byte. Other bytes, including
// those of names that are not UTF-8, compare as unsigned bytes.
bool nameOrderLess(std::string_view a, std::string_view b);

// The extension of a path: from its last "." that follows its last separator, dot included
// (".JPG", and ".hidden" for a name that begins with its only dot); empty when it has none.
std::string_view fileExtension(std::string_view path);

// Case-insensitive test of the text after the last "." of a name (".bmp", ".jpg").
bool nameHasExtension(std::string_view name, const char* dotExtension);

}  // namespace murivex
