#pragma once

#include <string>
#include <string_view>

#include "core/picture_list.h"

namespace murivex {

inline constexpr const char* kListFileName = "Fons.txt";

// Whether an entry comes back from the list file as it was written: a line break in
// it (a legal byte in a Linux file name) would split it into two entries.
bool fitsListFile(std::string_view entry);

// Replaces `list` with the lines of the file at `path`: breaks at CR, LF and CR LF
// (one break), every line an entry (empty ones too), no empty entry after a final
// break, a NUL byte ends the text. Throws PlatformError "Cannot open file <path>"
// when the file exists but cannot be read; the list is then left as it was.
void loadListFile(const std::string& path, PictureList& list);

// Writes every entry followed by CR LF. The file is replaced atomically (a temporary
// file beside it, then a rename), so a failure never loses the previous list.
// Throws PlatformError "Cannot create file <path>".
void saveListFile(const std::string& path, const PictureList& list);

// The save at exit: a list file the user made read-only (no write permission) stays
// unchanged and the list is not saved; otherwise as saveListFile. Returns whether
// the list was written.
bool saveListFileAtShutdown(const std::string& path, const PictureList& list);

}  // namespace murivex
