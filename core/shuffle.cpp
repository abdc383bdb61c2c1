// SPDX-License-Identifier: MIT
#include "core/shuffle.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/list_file.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/paths.h"

namespace murivex {

namespace {

// Draws pictures from a list so that none repeats until the round is used up, and carries the
// round from run to run in a file. ShuffleRound::pick() takes the lock, parses the file into a
// ShuffleSeen, lets pickFromRound() draw from it and rewrite it, then replaces the file before the
// lock goes. ShuffleSeen is an open-addressing table in which 0 marks an empty slot, so a hash of
// 0 can't be a member. When the folder or the lock fails, the draw starts from an empty set and
// nothing is stored.
Q_LOGGING_CATEGORY(shuffleLog, "murivex.history", QtWarningMsg)

constexpr std::string_view kHeader = "murivex shuffle 1\n";
constexpr std::size_t kHashDigits = 16;
// Another run holds the lock for one pick: a read, a pass over the list and a write.
constexpr std::chrono::seconds kLockLimit(30);

// Upper-case digits give -1 too, so parseShuffleFile() drops a line holding "A" to "F".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// The mask needs a table size that is a power of two and not 0: insert() grows the table first and
// contains() returns early on an empty one.
std::size_t ShuffleSeen::slotOf(std::uint64_t h) const {
    // Fibonacci hashing spreads any hash over the table's bits.
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> 20) & (slots_.size() - 1);
}

// Only grows, to the first power of two from 16 up that holds twice `n`: 8 gives 16 slots, 9 gives
// 32.
void ShuffleSeen::reserve(std::size_t n) {
    std::size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want <= slots_.size()) return;
    std::vector<std::uint64_t> old(want, 0);
    // After the swap `old` holds the former slots. Each hash must be inserted anew because its
    // slot depends on the table size; the larger table has room, so insert() does not come back
    // here.
    old.swap(slots_);
    size_ = 0;
    for (std::uint64_t h : old)
        if (h != 0) insert(h);
}

bool ShuffleSeen::insert(std::uint64_t h) {
    // Growing before the probe keeps at least half the slots empty, which is what ends the loops
    // here and in contains(). The ninth hash in 16 slots asks for room for 18 and gets 64 slots.
    if (2 * (size_ + 1) > slots_.size()) reserve(size_ + 1 > 8 ? 2 * (size_ + 1) : 8);
    for (std::size_t i = slotOf(h);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == h) return false;
        if (slots_[i] == 0) {
            slots_[i] = h;
            ++size_;
            return true;
        }
    }
}

// Stopping at the first empty slot is right only because single hashes are never removed; an erase
// that just zeroed a slot would hide the hashes probed past it.
bool ShuffleSeen::contains(std::uint64_t h) const {
    if (slots_.empty()) return false;
    for (std::size_t i = slotOf(h);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == h) return true;
        if (slots_[i] == 0) return false;
    }
}

// Keeps the table's size, so a restarted round refills it without growing again.
void ShuffleSeen::clear() {
    std::fill(slots_.begin(), slots_.end(), 0);
    size_ = 0;
}

// Slot order depends on table size and insertion order, so the tables can't be compared directly.
// With equal sizes, one-way membership is enough.
bool ShuffleSeen::operator==(const ShuffleSeen& other) const {
    if (size_ != other.size_) return false;
    bool same = true;
    forEach([&](std::uint64_t h) { same = same && other.contains(h); });
    return same;
}

std::string shuffleFileBytes(const ShuffleSeen& seen) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(kHeader);
    out.reserve(kHeader.size() + seen.size() * (kHashDigits + 1));
    char line[kHashDigits + 1];
    line[kHashDigits] = '\n';
    seen.forEach([&](std::uint64_t h) {
        // Fills from the right, lowest four bits last, with leading zeros: 0x1f becomes fourteen
        // zeros and "1f".
        for (std::size_t i = 0; i < kHashDigits; ++i)
            line[kHashDigits - 1 - i] = kDigits[(h >> (4 * i)) & 0xF];
        out.append(line, sizeof line);
    });
    return out;
}

ShuffleSeen parseShuffleFile(std::string_view bytes) {
    ShuffleSeen seen;
    // A file with another header reads as an empty set, which means a new round.
    if (bytes.substr(0, kHeader.size()) != kHeader) return seen;
    bytes.remove_prefix(kHeader.size());
    seen.reserve(bytes.size() / (kHashDigits + 1));
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) break;  // torn: never written so, but never trusted
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        // A line of the wrong length costs only itself; the lines after it still count.
        if (line.size() != kHashDigits) continue;
        std::uint64_t h = 0;
        bool ok = true;
        for (char c : line) {
            const int v = hexValue(c);
            if (v < 0) {
                ok = false;
                break;
            }
            h = h << 4 | static_cast<std::uint64_t>(v);
        }
        // Sixteen zeros are a well-formed line, but 0 can't be stored in the set.
        if (ok && h != 0) seen.insert(h);
    }
    return seen;
}

std::vector<std::size_t> pickFromRound(const PictureList& list, long long current,
                                       std::size_t count, std::mt19937& engine, ShuffleSeen& seen,
                                       const RowFilter& allowed) {
    const std::size_t n = list.size();
    std::vector<std::size_t> picks;
    if (n == 0 || count == 0) return picks;
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) hashes[i] = listEntryHash(list.at(i));
    // 0 stands for no current entry; as no entry hashes to 0, the comparison with `now` then
    // excludes nothing.
    const std::uint64_t now =
        current >= 0 && static_cast<std::size_t>(current) < n ? hashes[current] : 0;

    // The round as it stands: what the list still holds of it, the shown entry included.
    ShuffleSeen round;
    round.reserve(seen.size() + count + 1);
    if (now != 0) round.insert(now);
    std::vector<std::size_t> candidates;
    // Hashes in `seen` that no row has are dropped simply by not being copied. A banned row not
    // yet seen goes to neither side, so it can be drawn once the ban is lifted.
    for (std::size_t i = 0; i < n; ++i) {
        if (seen.contains(hashes[i]))
            round.insert(hashes[i]);
        else if (hashes[i] != now && (!allowed || allowed(i)))
            candidates.push_back(i);
    }
    bool restarted = false;
    std::size_t next = 0;  // candidates[0, next) are drawn
    while (picks.size() < count) {
        // One restart per call at most. With A, B, C, D listed, A, B, C seen, C current and two
        // wanted, D is drawn, the round restarts as C and D, and the second pick comes from A and
        // B.
        if (next == candidates.size()) {
            if (restarted) break;  // every entry is drawn: fewer entries than monitors
            restarted = true;
            round.clear();
            if (now != 0) round.insert(now);
            // Keeps this call's earlier picks from being drawn again for another monitor.
            for (std::size_t p : picks) round.insert(hashes[p]);
            candidates.clear();
            next = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (!round.contains(hashes[i]) && (!allowed || allowed(i))) candidates.push_back(i);
            continue;
        }
        // A partial shuffle of the candidates; a second row of bytes drawn already (the
        // same picture listed twice) is used up without being picked.
        std::uniform_int_distribution<std::size_t> dist(next, candidates.size() - 1);
        std::swap(candidates[next], candidates[dist(engine)]);
        const std::size_t i = candidates[next++];
        if (round.insert(hashes[i])) picks.push_back(i);
    }
    // `seen` is still untouched here, and the repeat loop below needs at least one pick to copy.
    if (picks.empty()) return picks;
    // Reads picks it has itself appended: a, b with five wanted becomes a, b, a, b, a.
    for (std::size_t k = 0; picks.size() < count; ++k) picks.push_back(picks[k]);
    seen = std::move(round);
    return picks;
}

std::vector<std::size_t> ShuffleRound::pick(const PictureList& list, long long current,
                                            std::size_t count, std::mt19937& engine,
                                            const RowFilter& allowed) {
    ShuffleSeen seen;
    int error = 0;
    if (folder_.empty()) {
        qCWarning(shuffleLog, "cannot keep the shuffle's round: no state folder");
        return pickFromRound(list, current, count, engine, seen, allowed);
    }
    if (!makeFolders(folder_, &error)) {
        qCWarning(shuffleLog, "cannot keep the shuffle's round: cannot create the folder %s: %s",
                  folder_.c_str(), std::strerror(error));
        return pickFromRound(list, current, count, engine, seen, allowed);
    }
    const std::string lockPath = pathIn(folder_, kShuffleLockFileName);
    // Held until the function returns, so it covers the read, the draw and the replacement. It
    // needs a file of its own because the round file is replaced by each pick.
    FileLock lock(lockPath, kLockLimit);
    if (!lock.held()) {
        qCWarning(shuffleLog, "cannot keep the shuffle's round: the lock %s: %s", lockPath.c_str(),
                  lock.why().c_str());
        return pickFromRound(list, current, count, engine, seen, allowed);
    }
    const std::string file = pathIn(folder_, kShuffleFileName);
    ByteBuffer bytes;
    // A missing file is the normal first run and is not logged; after any other error `seen` stays
    // empty and the new round is stored over the old.
    if (const int e = readWholeFile(file, bytes); e == 0)
        seen = parseShuffleFile(std::string_view(bytes.data(), bytes.size()));
    else if (e != ENOENT)
        qCWarning(shuffleLog, "cannot read the shuffle's round %s: %s (a new round begins)",
                  file.c_str(), std::strerror(e));
    std::vector<std::size_t> picks = pickFromRound(list, current, count, engine, seen, allowed);
    // Without picks the stored round stays as it is. A failed store is only logged: the picks are
    // still returned, but later runs may draw them again.
    if (!picks.empty()) {
        std::string step;
        const std::string out = shuffleFileBytes(seen);
        if (!replaceFileAtomically(
                file, [&](int fd) { return writeAll(fd, out.data(), out.size()); }, &step))
            qCWarning(shuffleLog, "cannot store the shuffle's round in %s: could not %s: %s",
                      file.c_str(), step.c_str(), std::strerror(errno));
    }
    return picks;
}

}  // namespace murivex
