// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/picture_list.h"

namespace murivex {

inline constexpr const char* kListFileName = "Fons.txt";

// Whether an entry comes back from the list file as it was written: a line break in
// it (a legal byte in a Linux file name) would split it into two entries.
bool fitsListFile(std::string_view entry);

// What the program knows of the list file as it last read or wrote it (or, for a
// list built from the monitored folders, as it found it at start-up): where it is
// and when it was written, and a hash of its bytes when they were read or written.
struct ListFileState {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::optional<std::uint64_t> contentHash;  // none: only the stamp above is known

    // The same file, the same size, written at the same moment.
    bool sameStamp(const ListFileState& other) const;
};

// The list file's stamp as it is now (no content hash): a stat, nothing read.
ListFileState listFileStamp(const std::string& path);

// What a save of the window's list does to a list file that may have changed on disk.
enum class ListFileSave {
    Write,     // the file is as the program left it (or missing, or never seen): write
    KeepFile,  // only the file changed: keep it, the window's list has nothing new
    Ask,       // both changed: the user chooses
};

// The rule for every save of the list: compares the file on disk with `known` (what
// the program last read, wrote or found; none: write as always). The stamp decides
// when it is unchanged; when it differs and the content hash is known, the file's
// bytes are read and hashed to tell a real change from a touch. A file that is gone
// is written again. `listChanged`: the window's list differs from what was last read
// or written (or was built from the monitored folders).
ListFileSave chooseListFileSave(const std::string& path, const std::optional<ListFileState>& known,
                                bool listChanged);

// Replaces `list` with the lines of the file at `path`: breaks at CR, LF and CR LF
// (one break), every line an entry (empty ones too), no empty entry after a final
// break, a NUL byte ends the text. Throws PlatformError "Cannot open file <path>"
// when the file exists but cannot be read; the list is then left as it was.
// `state`, when given, gets the file's stamp and the hash of the bytes read.
void loadListFile(const std::string& path, PictureList& list, ListFileState* state = nullptr);

// Writes every entry followed by CR LF. The file is replaced atomically (a temporary
// file beside it, then a rename), so a failure never loses the previous list.
// Throws PlatformError "Cannot create file <path>". `state`, when given, gets the new
// file's stamp and the hash of the bytes written.
//
// With `keepIdentical`, a writable file that already holds exactly these bytes is left
// as it is (no rewrite, no sync). Only for a list built from the monitored folders, where
// the file mirrors what the scan found: a list the user keeps is always written.
enum class KeepIdentical { no, yes };
void saveListFile(const std::string& path, const PictureList& list, ListFileState* state = nullptr,
                  KeepIdentical keepIdentical = KeepIdentical::no);

// The save at exit: a list file the user made read-only (no write permission) stays
// unchanged and the list is not saved; otherwise as saveListFile. Returns whether
// the list was written.
bool saveListFileAtShutdown(const std::string& path, const PictureList& list);
// Whether the save at exit leaves this file alone (no write permission for us).
bool listFileIsReadOnly(const std::string& path);

}  // namespace murivex
