// SPDX-License-Identifier: MIT
#include "core/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

// Keeps the wallpaper changes in a text file, one line for each picture, and in a second file how
// many changes back the user has stepped. Neighbouring records with the same time form one change,
// and replaying them from the start gives what the monitors showed after it. A new change is
// appended, or the file is rewritten when stepped-back changes must go or it has grown too long. A
// step shows its picture first and moves the position afterwards, if both files still read the
// same. Runs of the program take turns through a lock file.
Q_LOGGING_CATEGORY(historyLog, "murivex.history", QtWarningMsg)

// Another run holds the lock for one change at most; past this the record is given up
// (logged) rather than the change kept waiting.
constexpr std::chrono::seconds kLockLimit(30);

// sizeof counts the closing zero too, hence the minus 1: 27 characters.
constexpr std::size_t kTimeLength = sizeof "2027-01-03T14:55:39.123456Z" - 1;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the shape only: the length, one digit and four marks. The length comes first, as the
// indexes rely on it.
bool plausibleTime(std::string_view t) {
    return t.size() == kTimeLength && isDigit(t[0]) && t[4] == '-' && t[10] == 'T' &&
           t[19] == '.' && t.back() == 'Z';
}

// The microseconds since the epoch a history time names; -1 when it names none.
long long timeMicroseconds(std::string_view t) {
    if (!plausibleTime(t)) return -1;
    std::tm tm{};
    unsigned micro = 0;
    // sscanf needs a closing zero, which a string_view does not promise.
    const std::string text(t);
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6uZ", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &micro) != 7)
        return -1;
    // tm counts years from 1900 and months from 0; timegm then reads the fields as UTC, whatever
    // the local zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(::timegm(&tm)) * 1'000'000 + micro;
}

// The records' changes: [begin, end) ranges of records sharing their time.
std::vector<std::pair<std::size_t, std::size_t>> changesOf(
    const std::vector<HistoryRecord>& records) {
    // Times A, A, B give [0, 2) and [2, 3). Only neighbours are joined, so the grouping relies on
    // record giving each change a time of its own.
    std::vector<std::pair<std::size_t, std::size_t>> changes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (changes.empty() || records[changes.back().first].time != records[i].time)
            changes.push_back({i, i + 1});
        else
            changes.back().second = i + 1;
    }
    return changes;
}

// Replays the records before `end`, so callers pass the end of a change to get the state after it.
ShownPictures shownAfter(const std::vector<HistoryRecord>& records, std::size_t end) {
    ShownPictures shown;
    for (std::size_t i = 0; i < end && i < records.size(); ++i) {
        const HistoryRecord& r = records[i];
        if (r.monitor == kEveryMonitor) {
            shown.everyMonitor = r.entry;
            // Older pictures of single monitors must go, or forMonitors would prefer them to this
            // newer one.
            shown.byMonitor.clear();
        } else {
            shown.byMonitor[r.monitor] = r.entry;
        }
    }
    return shown;
}

// Anything but digits before the line's end gives 0, the newest change, and so does an empty text.
// The limit is tested before multiplying, so n stays at or below 10000009 and cannot overflow.
std::size_t parsePosition(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        if (c == '\n') break;
        if (!isDigit(c) || n > 1'000'000) return 0;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

}  // namespace

// A monitor's own picture wins over the one for every monitor; with neither its text stays empty.
std::vector<std::string> ShownPictures::forMonitors(std::size_t count) const {
    std::vector<std::string> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto it = byMonitor.find(static_cast<int>(i)); it != byMonitor.end())
            out[i] = it->second;
        else if (everyMonitor)
            out[i] = *everyMonitor;
    }
    return out;
}

std::vector<std::string> ShownPictures::lines() const {
    if (byMonitor.empty()) {
        if (everyMonitor) return {*everyMonitor};
        return {};
    }
    // The last key is the highest monitor index. With own pictures on 0 and 2 there are three
    // lines, the middle one holding the common picture or nothing.
    return forMonitors(static_cast<std::size_t>(byMonitor.rbegin()->first) + 1);
}

// A malformed line is skipped and reading goes on, so one damaged record does not cost the ones
// after it.
std::vector<HistoryRecord> parseHistory(std::string_view bytes) {
    std::vector<HistoryRecord> records;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) break;  // torn: its writer was killed mid-write
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        const std::size_t tab1 = line.find('\t');
        if (tab1 == std::string_view::npos) continue;
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        HistoryRecord r;
        r.time = std::string(line.substr(0, tab1));
        const std::string_view monitor = line.substr(tab1 + 1, tab2 - tab1 - 1);
        // The entry is all that follows the second tab, so it may contain tabs itself.
        r.entry = std::string(line.substr(tab2 + 1));
        if (!plausibleTime(r.time) || r.entry.empty() || r.entry.find('\r') != std::string::npos)
            continue;
        if (monitor == "*") {
            r.monitor = kEveryMonitor;
        } else {
            // At most four digits keep the index at 9999 or below, so the sum cannot overflow; a
            // minus sign fails the digit test.
            if (monitor.empty() || monitor.size() > 4) continue;
            int m = 0;
            bool digits = true;
            for (char c : monitor) {
                digits = digits && isDigit(c);
                m = m * 10 + (c - '0');
            }
            if (!digits) continue;
            r.monitor = m;
        }
        records.push_back(std::move(r));
    }
    return records;
}

// The inverse of parseHistory for an entry without line breaks, which record makes sure of before
// it calls this.
std::string historyLine(const HistoryRecord& record) {
    return record.time + '\t' +
           (record.monitor == kEveryMonitor ? std::string("*") : std::to_string(record.monitor)) +
           '\t' + record.entry + '\n';
}

std::string historyTime(std::chrono::system_clock::time_point when) {
    const auto micro =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micro / 1'000'000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[48];
    // The zero padding is part of the format: plausibleTime refuses a time of another length.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(micro % 1'000'000));
    return text;
}

History::History(std::string folder) : folder_(std::move(folder)) {}

std::string History::path(const char* name) const {
    return pathIn(folder_, name);
}

namespace {

// The history file's bytes under the lock; false (logged) when it cannot be read.
bool readHistoryFile(const std::string& path, std::string& bytes) {
    const int fd = openRegularFile(path);
    if (fd < 0) {
        // No file yet is an empty history and no failure; bytes is left as it came.
        if (errno == ENOENT) return true;
        qCWarning(historyLog, "cannot read the history %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    UniqueFd file(fd);
    if (const int error = readToEnd(file.get(), bytes); error != 0) {
        qCWarning(historyLog, "cannot read the history %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace

// Returns true only once the new lines are in the file. The folder must be made before the lock is
// taken, because the lock file lies in it.
bool History::record(const std::vector<ShownPicture>& shown) {
    if (folder_.empty()) return false;
    std::vector<ShownPicture> kept;
    // An empty entry is a monitor that kept its picture; a line break inside an entry would split
    // its record in two.
    for (const ShownPicture& s : shown)
        if (!s.entry.empty() && s.entry.find_first_of("\r\n") == std::string::npos)
            kept.push_back(s);
    if (kept.empty()) return false;
    int error = 0;
    if (!makeFolders(folder_, &error)) {
        qCWarning(historyLog, "cannot record the change: cannot create the folder %s: %s",
                  folder_.c_str(), std::strerror(error));
        return false;
    }
    // Held until the return, so that reading, cutting and writing are one step for other runs that
    // take it.
    FileLock lock(path(kHistoryLockFileName), kLockLimit);
    if (!lock.held()) {
        qCWarning(historyLog, "cannot record the change: the lock %s: %s",
                  path(kHistoryLockFileName).c_str(), lock.why().c_str());
        return false;
    }
    const std::string file = path(kHistoryFileName);
    // O_APPEND puts the new lines at the end of the file wherever reading or a cut left the
    // offset. O_NOFOLLOW refuses a symbolic link in the file's place.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        qCWarning(historyLog, "cannot record the change in %s: %s", file.c_str(),
                  std::strerror(errno));
        return false;
    }
    std::string bytes;
    if (const int e = readToEnd(fd.get(), bytes); e != 0) {
        qCWarning(historyLog, "cannot read the history %s: %s", file.c_str(), std::strerror(e));
        return false;
    }
    if (!bytes.empty() && bytes.back() != '\n') {
        // A writer was killed mid-line: its part goes, or our line would join it.
        const std::size_t whole =
            bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1;
        // For "a\nbc" whole is 2 and "bc" goes; with no line break at all the file is emptied.
        if (::ftruncate(fd.get(), static_cast<off_t>(whole)) != 0) {
            qCWarning(historyLog, "cannot cut the torn last line of %s: %s", file.c_str(),
                      std::strerror(errno));
            return false;
        }
        qCInfo(historyLog, "cut a torn last line of %zu bytes from %s", bytes.size() - whole,
               file.c_str());
        // bytes must match the file again, as its size is where a failed append is cut back to.
        bytes.resize(whole);
    }
    std::vector<HistoryRecord> records = parseHistory(bytes);
    const auto changes = changesOf(records);
    std::size_t position = parsePosition(readSmallFile(path(kHistoryPositionFileName)));
    // The history may be shorter than a stored position expects; the oldest change is then the
    // current one.
    if (position >= changes.size()) position = changes.empty() ? 0 : changes.size() - 1;

    // Its time: now, but after the last change's (a clock set back, two changes within a
    // microsecond), so that no two changes share one.
    auto now = std::chrono::system_clock::now();
    if (!records.empty()) {
        const long long last = timeMicroseconds(records.back().time);
        const long long mine =
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
        // If the last change ends in microsecond 500 and the clock says 200, this one gets 501. A
        // last time that cannot be read gives -1 and leaves the clock's time.
        if (last >= mine)
            now = std::chrono::system_clock::time_point(std::chrono::microseconds(last + 1));
    }
    const std::string time = historyTime(now);
    std::string lines;
    // The shared time is what makes these lines one change for changesOf.
    for (const ShownPicture& s : kept) lines += historyLine({time, s.monitor, s.entry});

    // Appending is enough only when no change was stepped back over and the file stays within its
    // limit.
    if (position == 0 && records.size() + kept.size() <= kHistoryCompactAt) {
        if (!writeAll(fd.get(), lines.data(), lines.size())) {
            // Saved first, because the cut below may overwrite errno.
            const int e = errno;
            // A part written (a full disk) goes again: readers would take it for a record.
            if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
                qCWarning(historyLog, "cannot cut the part written to %s: %s", file.c_str(),
                          std::strerror(errno));
            qCWarning(historyLog, "cannot record the change in %s: %s", file.c_str(),
                      std::strerror(e));
            return false;
        }
        return true;
    }
    // The changes stepped back over go; then at most kHistoryKept lines are kept.
    const std::size_t keptRecords =
        position == 0 ? records.size() : changes[changes.size() - 1 - position].second;
    std::vector<std::string> all;
    for (std::size_t i = 0; i < keptRecords; ++i) all.push_back(historyLine(records[i]));
    for (const ShownPicture& s : kept) all.push_back(historyLine({time, s.monitor, s.entry}));
    std::string content;
    // Starts at the excess over kHistoryKept, so the oldest lines are the ones left out.
    for (std::size_t i = all.size() > kHistoryKept ? all.size() - kHistoryKept : 0; i < all.size();
         ++i)
        content += all[i];
    if (std::string step; !replaceFileAtomically(
            file, [&content](int out) { return writeAll(out, content.data(), content.size()); },
            &step)) {
        qCWarning(historyLog, "cannot rewrite the history %s: could not %s: %s", file.c_str(),
                  step.c_str(), std::strerror(errno));
        return false;
    }
    // Done only after the rewrite succeeded: the new change is the newest, and no position file
    // stands for position 0. After a rewrite for length alone there may be none to remove.
    if (::unlink(path(kHistoryPositionFileName).c_str()) != 0 && errno != ENOENT)
        qCWarning(historyLog, "cannot remove %s: %s", path(kHistoryPositionFileName).c_str(),
                  std::strerror(errno));
    return true;
}

std::vector<HistoryRecord> History::records() const {
    if (folder_.empty()) return {};
    struct stat st;
    // Without the folder there is no history, and reading neither creates it nor tries the lock.
    if (::stat(folder_.c_str(), &st) != 0) return {};
    FileLock lock(path(kHistoryLockFileName), kLockLimit);
    if (!lock.held()) {
        qCWarning(historyLog, "cannot read the history: the lock %s: %s",
                  path(kHistoryLockFileName).c_str(), lock.why().c_str());
        return {};
    }
    std::string bytes;
    if (!readHistoryFile(path(kHistoryFileName), bytes)) return {};
    return parseHistory(bytes);
}

// The number as stored, which may lie past the oldest change; current and step limit it
// themselves.
std::size_t History::position() const {
    return parsePosition(readSmallFile(path(kHistoryPositionFileName)));
}

ShownPictures History::current() const {
    const std::vector<HistoryRecord> all = records();
    const auto changes = changesOf(all);
    if (changes.empty()) return {};
    std::size_t position = this->position();
    if (position >= changes.size()) position = changes.size() - 1;
    // Position 0 takes in all records; each step back leaves out one more change from the end.
    return shownAfter(all, changes[changes.size() - 1 - position].second);
}

// Positive steps go to newer changes, negative ones to older. False means that nothing was shown:
// no such change, no history to read, or a refusal by `show`. Once the picture is shown the result
// is true, even if the position could not be saved.
bool History::step(int steps, const ShowFn& show) {
    if (folder_.empty() || steps == 0) return false;
    struct stat st;
    if (::stat(folder_.c_str(), &st) != 0) return false;
    // What the history holds when the step is decided, to tell whether another run
    // recorded a change while the picture was shown.
    const auto read = [this](std::string& bytes) {
        FileLock lock(path(kHistoryLockFileName), kLockLimit);
        if (!lock.held()) {
            qCWarning(historyLog, "cannot step through the history: the lock %s: %s",
                      path(kHistoryLockFileName).c_str(), lock.why().c_str());
            return false;
        }
        bytes.clear();
        if (!readHistoryFile(path(kHistoryFileName), bytes)) return false;
        bytes += '\0';  // the position too: a step of another run moves it
        bytes += std::to_string(position());
        return true;
    };
    std::string before;
    if (!read(before)) return false;
    // The position is plain digits, so the last zero byte is the separator, whatever the history
    // holds.
    const std::vector<HistoryRecord> all = parseHistory(before.substr(0, before.rfind('\0')));
    const auto changes = changesOf(all);
    if (changes.empty()) return false;
    std::size_t position = this->position();
    if (position >= changes.size()) position = changes.size() - 1;
    // From position 2, one step gives 1 and minus one step gives 3. The sum is signed so that a
    // step past the newest is seen as negative.
    const long long target = static_cast<long long>(position) - steps;
    if (target < 0 || target >= static_cast<long long>(changes.size())) return false;
    const auto& change = changes[changes.size() - 1 - static_cast<std::size_t>(target)];
    // `show` gets the pictures of this change alone and, beside them, the full state after it, in
    // which other monitors keep earlier pictures.
    std::vector<ShownPicture> pictures;
    for (std::size_t i = change.first; i < change.second; ++i)
        pictures.push_back({all[i].monitor, all[i].entry});
    // Shown without the lock: showing takes as long as the picture's decoding, and may
    // show a box, while every other run's record would wait for the lock.
    if (!show(pictures, shownAfter(all, change.second))) return false;

    // Taken again so that the comparison and the new position are one step for other runs.
    FileLock lock(path(kHistoryLockFileName), kLockLimit);
    if (!lock.held()) {
        qCWarning(historyLog, "cannot move the history's position: the lock %s: %s",
                  path(kHistoryLockFileName).c_str(), lock.why().c_str());
        return true;
    }
    std::string now;
    if (!readHistoryFile(path(kHistoryFileName), now)) return true;
    now += '\0';
    now += std::to_string(this->position());
    // Compares the whole history and the position, so a record or a step of another run counts
    // alike.
    if (now != before) {
        // A change recorded meanwhile is the newest now, and the position stays on it.
        qCInfo(historyLog, "the history changed while its picture was shown: position kept");
        return true;
    }
    const std::string positionFile = path(kHistoryPositionFileName);
    // The newest change is kept as no position file, just as record leaves it; any other target is
    // written as a number and a line break, where parsePosition stops.
    if (target == 0) {
        if (::unlink(positionFile.c_str()) != 0 && errno != ENOENT)
            qCWarning(historyLog, "cannot remove %s: %s", positionFile.c_str(),
                      std::strerror(errno));
    } else if (!replaceFileAtomically(positionFile, std::to_string(target) + "\n")) {
        qCWarning(historyLog, "cannot write %s: %s", positionFile.c_str(), std::strerror(errno));
    }
    return true;
}

}  // namespace murivex
