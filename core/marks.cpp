// SPDX-License-Identifier: MIT
#include "core/marks.h"

#include <sys/stat.h>
#include <QLoggingCategory>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "core/list_file.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/paths.h"

namespace murivex {

namespace {

// Keeps a favourite or banned mark per entry in one text file and answers lookups from a table in
// memory keyed by the entry's hash. Both refresh() and set() read the file through read() and fill
// the table through take(), so markOf() knows only what the last successful one of them loaded.
// set() changes the file's current content under a lock and replaces it whole, while refresh()
// needs no lock and skips the reading while the file's stamp equals stamp_.
Q_LOGGING_CATEGORY(marksLog, "murivex.history", QtWarningMsg)

constexpr std::string_view kHeader = "murivex marks 1\n";
// Another run holds the lock for one read and one write of the file.
constexpr std::chrono::seconds kLockLimit(30);

}  // namespace

// Nothing is escaped, so an entry must hold no line break, which set() ensures. A favourite
// "a.jpg" becomes F, a tab, "a.jpg" and LF.
std::string marksFileBytes(const std::unordered_map<std::string, EntryMark>& marks) {
    // In the entries' order: the same marks give the same bytes.
    std::map<std::string_view, EntryMark> sorted;
    // The keys are views into the strings of `marks`, which outlives the map. Dropping `none` here
    // is what lets the loop below choose between two letters only.
    for (const auto& [entry, mark] : marks)
        if (mark != EntryMark::none) sorted.emplace(entry, mark);
    std::string out(kHeader);
    for (const auto& [entry, mark] : sorted) {
        out += mark == EntryMark::favourite ? 'F' : 'B';
        out += '\t';
        out += entry;
        out += '\n';
    }
    return out;
}

std::unordered_map<std::string, EntryMark> parseMarksFile(std::string_view bytes) {
    std::unordered_map<std::string, EntryMark> marks;
    // Without the exact header no line is taken, and the result is empty.
    if (bytes.substr(0, kHeader.size()) != kHeader) return marks;
    bytes.remove_prefix(kHeader.size());
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) break;  // torn: never written so, never trusted
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        // Three bytes are the least a mark needs: letter, tab and one byte of entry. A bad line is
        // skipped alone and the lines after it still count.
        if (line.size() < 3 || line[1] != '\t' || (line[0] != 'F' && line[0] != 'B')) continue;
        const std::string_view entry = line.substr(2);
        if (entry.find('\r') != std::string_view::npos) continue;
        marks[std::string(entry)] = line[0] == 'F' ? EntryMark::favourite : EntryMark::banned;
    }
    return marks;
}

EntryMarks::EntryMarks(std::string folder) : folder_(std::move(folder)) {}

// Starts from an empty table, so that marks gone from the file go from memory too.
void EntryMarks::take(const std::unordered_map<std::string, EntryMark>& marks) {
    byHash_.clear();
    favourites_ = 0;
    byHash_.reserve(marks.size());
    for (const auto& [entry, mark] : marks) {
        if (mark == EntryMark::none) continue;
        byHash_[listEntryHash(entry)] = mark;
        if (mark == EntryMark::favourite) ++favourites_;
    }
}

bool EntryMarks::read(std::unordered_map<std::string, EntryMark>& out) {
    const std::string file = pathIn(folder_, kMarksFileName);
    struct stat st;
    Stamp stamp;
    // Taken before the bytes are read: if the file is replaced in between, the older stamp stays
    // with the newer bytes and the next refresh() reads again. The other order could hide that
    // change. Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
    if (::stat(file.c_str(), &st) == 0)
        stamp = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    ByteBuffer bytes;
    if (const int e = readWholeFile(file, bytes); e != 0) {
        // A missing file is a success with no marks, so set() can create the first one.
        if (e == ENOENT) {
            out.clear();
            stamp_ = {};
            return true;
        }
        qCWarning(marksLog, "cannot read the marks %s: %s", file.c_str(), std::strerror(e));
        return false;
    }
    out = parseMarksFile(std::string_view(bytes.data(), bytes.size()));
    stamp_ = stamp;
    return true;
}

// Returns true after a new reading unless the table was empty before and after, so even when the
// marks came out the same. A failed reading leaves the table and stamp_ as they were.
bool EntryMarks::refresh() {
    if (folder_.empty()) return false;
    const std::string file = pathIn(folder_, kMarksFileName);
    struct stat st;
    Stamp now;
    if (::stat(file.c_str(), &st) == 0)
        now = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    if (read_ && now == stamp_) return false;
    // Read without the lock: the file is only ever replaced whole.
    std::unordered_map<std::string, EntryMark> marks;
    if (!read(marks)) return false;
    const bool wasEmpty = byHash_.empty();
    read_ = true;
    take(marks);
    return !(wasEmpty && byHash_.empty());
}

EntryMark EntryMarks::markOf(std::string_view entry) const {
    if (byHash_.empty()) return EntryMark::none;
    const auto it = byHash_.find(listEntryHash(entry));
    return it == byHash_.end() ? EntryMark::none : it->second;
}

bool EntryMarks::set(const std::string& entry, EntryMark mark) {
    // Neither would come back from the file: an empty entry gives a line of two bytes, which
    // parseMarksFile() skips, as it does a line with CR, and LF would cut the entry in two.
    if (entry.empty() || entry.find_first_of("\r\n") != std::string::npos) {
        qCWarning(marksLog, "cannot mark an entry with a line break in it");
        return false;
    }
    if (folder_.empty()) {
        qCWarning(marksLog, "cannot keep the mark of %s: no state folder", entry.c_str());
        return false;
    }
    int error = 0;
    if (!makeFolders(folder_, &error)) {
        qCWarning(marksLog, "cannot keep the mark of %s: cannot create the folder %s: %s",
                  entry.c_str(), folder_.c_str(), std::strerror(error));
        return false;
    }
    // The lock has a file of its own because each save puts a new file in the place of the marks
    // file. It is held until return, over both the reading and the writing.
    const std::string lockPath = pathIn(folder_, kMarksLockFileName);
    FileLock lock(lockPath, kLockLimit);
    if (!lock.held()) {
        qCWarning(marksLog, "cannot keep the mark of %s: the lock %s: %s", entry.c_str(),
                  lockPath.c_str(), lock.why().c_str());
        return false;
    }
    // Read again under the lock, so that marks stored by another run since the last refresh() are
    // kept. The table could not serve here, as it holds hashes and no entry texts.
    std::unordered_map<std::string, EntryMark> marks;
    // An unreadable file is not replaced: its marks would be lost.
    if (!read(marks)) return false;
    if (mark == EntryMark::none)
        marks.erase(entry);
    else
        marks[entry] = mark;
    const std::string file = pathIn(folder_, kMarksFileName);
    const std::string out = marksFileBytes(marks);
    std::string step;
    if (!replaceFileAtomically(
            file, [&](int fd) { return writeAll(fd, out.data(), out.size()); }, &step)) {
        qCWarning(marksLog, "cannot store the marks in %s: could not %s: %s", file.c_str(),
                  step.c_str(), std::strerror(errno));
        // read() has already moved stamp_ to the file's stamp while the table still holds the
        // older marks, so the stamps alone would make refresh() skip the reading.
        read_ = false;  // read again at the next refresh
        return false;
    }
    // With the new file's stamp, the next refresh() does not read back what was just written.
    struct stat st;
    if (::stat(file.c_str(), &st) == 0)
        stamp_ = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    read_ = true;
    take(marks);
    return true;
}

}  // namespace murivex
