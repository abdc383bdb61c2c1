// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace murivex {

// The user's marks on entries: "В избранное" (a favourite) and "Больше не показывать"
// (banned: never picked at random, by the slideshow or by --next while it is). An entry has
// one mark at most: banning a favourite takes it out of the favourites, and the other way
// round. Marks are kept by the entry's bytes, not by its row, so they outlive a restart,
// a reload of the list and a rescan of the monitored folders; the list file is left alone.
//
// Files, in the state folder beside the history:
//   marks        "murivex marks 1" LF, then one line an entry: "F" (favourite) or "B"
//                (banned), TAB, the entry's bytes, LF; replaced atomically by every change.
//   marks.lock   taken (flock) from the read of the marks to their replacement, so two runs
//                marking at once never lose each other's mark.
inline constexpr char kMarksFileName[] = "marks";
inline constexpr char kMarksLockFileName[] = "marks.lock";

enum class EntryMark : std::uint8_t { none = 0, favourite = 1, banned = 2 };

// The marks file's bytes for `marks` (entry -> mark; none left out), and the marks from them
// (lines that are no mark are left out, a torn last line too).
std::string marksFileBytes(const std::unordered_map<std::string, EntryMark>& marks);
std::unordered_map<std::string, EntryMark> parseMarksFile(std::string_view bytes);

// The marks kept in `folder` (the state folder). A lookup is one hash of the entry's bytes
// (listEntryHash) in a table: a million rows are told apart in tens of milliseconds.
// Whatever cannot be read or written is logged (murivex.history) with its cause.
class EntryMarks {
  public:
    explicit EntryMarks(std::string folder);

    // Reads the file again when another run changed it (its inode, size or time differ
    // from the read before): cheap enough before every pick. True when the marks changed.
    bool refresh();
    EntryMark markOf(std::string_view entry) const;
    bool empty() const { return byHash_.empty(); }
    bool anyFavourite() const { return favourites_ > 0; }
    bool anyBanned() const { return byHash_.size() > favourites_; }

    // Gives `entry` the mark (none takes its mark off): the stored marks read again,
    // changed and written back under the lock, atomically. False (logged) when it could not
    // be stored; the marks in memory then stay as they were. An entry with CR or LF (which
    // no list holds) is refused.
    bool set(const std::string& entry, EntryMark mark);

    const std::string& folder() const { return folder_; }

  private:
    // The stored marks into memory; false (logged) when the file is there and unreadable.
    bool read(std::unordered_map<std::string, EntryMark>& out);
    void take(const std::unordered_map<std::string, EntryMark>& marks);

    std::string folder_;
    std::unordered_map<std::uint64_t, EntryMark> byHash_;
    std::size_t favourites_ = 0;
    // What the file was at the last read: ino, size, mtime; all 0 when it was missing.
    struct Stamp {
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    } stamp_;
    bool read_ = false;
};

}  // namespace murivex
