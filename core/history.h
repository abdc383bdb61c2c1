// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murivex {

// The history of the wallpaper: every change the program made, kept in the user's state
// folder and shared by the window and every unattended run.
//
// Files, in the state folder (userStateFolder(), made 0700 when missing):
//   history           one line a picture set, oldest first:
//                       TIME TAB MONITOR TAB ENTRY LF
//                     TIME is UTC, "2027-01-03T14:55:39.123456Z"; the lines of one change
//                     (one picture for each monitor) share it, and no two changes do.
//                     MONITOR is "*" for a picture on every monitor, else the monitor's
//                     index from 0 (a picture of its own on that monitor). ENTRY is the
//                     list entry's bytes as they are (any byte but CR and LF, which the
//                     list file cannot hold either).
//   history-position  the number of changes the user stepped back ("Назад") from the
//                     newest, in decimal; missing when it is 0.
//   history.lock      taken (flock) by every reader and writer of the two.
// A change is appended with one write(2) under the lock, so two runs at once never lose
// or mix a record; a run killed mid-write leaves a last line without its LF, which readers
// ignore and the next writer cuts off. Past kHistoryCompactAt lines the file is replaced,
// atomically and under the same lock, by its last kHistoryKept lines.
inline constexpr char kHistoryFileName[] = "history";
inline constexpr char kHistoryPositionFileName[] = "history-position";
inline constexpr char kHistoryLockFileName[] = "history.lock";
inline constexpr std::size_t kHistoryKept = 1000;
inline constexpr std::size_t kHistoryCompactAt = 2000;
// A MONITOR of every monitor.
inline constexpr int kEveryMonitor = -1;

// One line of the history.
struct HistoryRecord {
    std::string time;
    int monitor = kEveryMonitor;
    std::string entry;
};

// A picture set by a change: its monitor (kEveryMonitor or an index) and its entry.
struct ShownPicture {
    int monitor = kEveryMonitor;
    std::string entry;
};

// What the desktop shows after some change: the picture given to every monitor last, and
// the pictures given to single monitors since.
struct ShownPictures {
    std::optional<std::string> everyMonitor;
    std::map<int, std::string> byMonitor;

    bool empty() const { return !everyMonitor && byMonitor.empty(); }
    // One picture for each monitor, for `count` monitors (an empty one where nothing is
    // known: the monitor keeps its own).
    std::vector<std::string> forMonitors(std::size_t count) const;
    // What the history says each monitor shows, one line each: the picture of every
    // monitor alone when no monitor got one of its own.
    std::vector<std::string> lines() const;
};

// The history's lines in `bytes`, as the file holds them: a last line without LF and
// lines that are not records are left out.
std::vector<HistoryRecord> parseHistory(std::string_view bytes);
// A record's line, LF included.
std::string historyLine(const HistoryRecord& record);
// The time as the history writes it.
std::string historyTime(std::chrono::system_clock::time_point when);

// The history in `folder` (the state folder). Every call takes the lock for its own time
// and logs (murivex.history) whatever fails, with its cause; a history that cannot be
// read or written never stops a change.
class History {
  public:
    explicit History(std::string folder);

    // Records a change made now (not a step through the history): the changes the user
    // stepped back over are dropped first, as a browser drops its forward pages. False
    // (logged) when it could not be written. Entries with CR or LF are left out.
    bool record(const std::vector<ShownPicture>& shown);

    // The history as the file holds it, oldest first (at most kHistoryKept... lines as
    // written: the compaction keeps the file below kHistoryCompactAt).
    std::vector<HistoryRecord> records() const;
    // What the desktop shows at the current position.
    ShownPictures current() const;

    // One change back (steps < 0) or forward (steps > 0) from the current position:
    // `show` is given the change there (its pictures) and what the desktop shows then,
    // outside the lock (it may take long, or show a box), and the position moves only when
    // it returns true and no other run changed the history meanwhile (its change is then
    // the newest, where the position stays). False when there is no such change or `show`
    // failed.
    using ShowFn =
        std::function<bool(const std::vector<ShownPicture>& change, const ShownPictures& shown)>;
    bool step(int steps, const ShowFn& show);

    // How many changes back from the newest the position is.
    std::size_t position() const;

    const std::string& folder() const { return folder_; }

  private:
    std::string path(const char* name) const;

    std::string folder_;
};

}  // namespace murivex
