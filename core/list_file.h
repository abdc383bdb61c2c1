// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/picture_list.h"

namespace murivex {

// A 64-bit hash of an entry's bytes, never 0, the same in every run and build: what the
// list file's checks and the shuffle's round (core/shuffle.h) know an entry by.
std::uint64_t listEntryHash(std::string_view entry);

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
    // Where a NUL byte ended the reading: the file's bytes from this offset on were not
    // taken into the list, so a save of the list would lose them.
    std::optional<std::uint64_t> nulOffset;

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
// or written (or was built from the monitored folders). A file that held bytes after a
// NUL when it was read (known->nulOffset) counts as changed on disk while it is there:
// it is kept, or the user asked, never overwritten without a word.
ListFileSave chooseListFileSave(const std::string& path, const std::optional<ListFileState>& known,
                                bool listChanged);

// True when the file is, byte for byte, what `known` says the program read or wrote
// (whole: no NUL cut its reading short). A save over it loses nothing the list lacks
// but what the user removed.
bool listFileIsAsKnown(const std::string& path, const std::optional<ListFileState>& known);

// Replaces `list` with the lines of the file at `path`: breaks at CR, LF and CR LF
// (one break), every line an entry (empty ones too), no empty entry after a final
// break, a NUL byte ends the text (logged, with what it left unread). Throws
// PlatformError "Cannot open file <path>" when the file exists but cannot be read; the
// list is then left as it was. `state`, when given, gets the file's stamp, the hash of
// its bytes and where a NUL ended the reading.
void loadListFile(const std::string& path, PictureList& list, ListFileState* state = nullptr);

// Writes every entry followed by CR LF. The file is replaced atomically (a temporary
// file beside it, then a rename), so a failure never loses the previous list.
// A writable file that already holds exactly these bytes is left as it is (no rewrite,
// no sync: a large list is not written again at every run, and a full disk does not fail
// a save that has nothing to change). A path that is, or links to, anything but a regular
// file is never replaced. Throws PlatformError "Cannot create file <path>", its cause
// (the step that failed and errno) logged under murivex.list. `state`, when given, gets
// the file's stamp and the hash of its bytes.
void saveListFile(const std::string& path, const PictureList& list, ListFileState* state = nullptr);

// The save at exit: a list file the user made read-only (no write permission) stays
// unchanged and the list is not saved; otherwise as saveListFile. Returns whether
// the list was written.
bool saveListFileAtShutdown(const std::string& path, const PictureList& list);
// Whether the save at exit leaves this file alone (no write permission for us).
bool listFileIsReadOnly(const std::string& path);

// True when the regular file at `path` reads as `list`, entry for entry (its bytes may
// differ: LF line ends, no break after the last line): a save of `list` loses nothing.
bool listFileReadsAs(const std::string& path, const PictureList& list);
// True when writing `list` over the file at `path` would drop something of it: an entry
// the list lacks (empty lines aside) or bytes after a NUL byte.
bool listFileHoldsMoreThan(const std::string& path, const PictureList& list);

// Copies of list files kept in the state folder (userStateFolder()): the file as it was
// before a save replaced it ("Fons-20270103-142501.txt") and a list that could not be
// saved ("Fons-unsaved-20270103-142501.txt"); a second copy within the same second gets
// "-2", "-3", ... before ".txt". Of each kind the newest kListCopiesKept stay, older ones
// are removed.
inline constexpr const char* kReplacedListPrefix = "Fons-";
inline constexpr const char* kUnsavedListPrefix = "Fons-unsaved-";
inline constexpr int kListCopiesKept = 10;
// Copies the list file at `listPath` into `folder` (created when missing, 0700). The
// copy's path, or empty when it could not be made (logged with its cause).
std::string keepListFileCopy(const std::string& folder, const std::string& listPath);
// Writes `list` as the list file would hold it into `folder`, as an unsaved list.
std::string keepUnsavedList(const std::string& folder, const PictureList& list);

}  // namespace murivex
