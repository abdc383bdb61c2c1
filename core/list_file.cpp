// SPDX-License-Identifier: MIT
#include "core/list_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include <QLoggingCategory>

#include "platform/files/atomic_file.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"

namespace murivex {

bool fitsListFile(std::string_view entry) {
    // Two passes of memchr: find_first_of would look up each byte in the set.
    return entry.empty() || (!std::memchr(entry.data(), '\r', entry.size()) &&
                             !std::memchr(entry.data(), '\n', entry.size()));
}

namespace {

Q_LOGGING_CATEGORY(listLog, "murivex.list", QtInfoMsg)

// A 64-bit hash of a list file's bytes, fed in pieces: the same bytes give the same hash
// however they are cut. It tells whether a file changed under us, so it only has to
// spread its input well, not resist an attacker. Four lanes take eight bytes each per
// step, so a 60 MB list is hashed in a few milliseconds, not in a byte-at-a-time loop.
class ContentHash {
  public:
    void add(const char* data, std::size_t n) {
        total_ += n;
        if (pendingBytes_ > 0) {
            const std::size_t take = std::min(n, kBlock - pendingBytes_);
            std::memcpy(pending_ + pendingBytes_, data, take);
            pendingBytes_ += take;
            data += take;
            n -= take;
            if (pendingBytes_ < kBlock) return;
            mixBlock(pending_);
            pendingBytes_ = 0;
        }
        for (; n >= kBlock; data += kBlock, n -= kBlock) mixBlock(data);
        std::memcpy(pending_, data, n);
        pendingBytes_ = n;
    }

    std::uint64_t value() const {
        std::uint64_t h = total_;
        for (std::uint64_t lane : lanes_) h = mix(h, lane);
        for (std::size_t i = 0; i < pendingBytes_; ++i)
            h = mix(h, static_cast<unsigned char>(pending_[i]));
        return mix(h, 0);
    }

  private:
    static constexpr std::size_t kBlock = 32;

    static std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
        return h ^ (h >> 32);
    }
    void mixBlock(const char* block) {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t word;
            std::memcpy(&word, block + 8 * i, 8);
            lanes_[i] = mix(lanes_[i], word);
        }
    }

    std::uint64_t lanes_[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                               0x082EFA98EC4E6C89ULL};
    char pending_[kBlock] = {};
    std::size_t pendingBytes_ = 0;
    std::uint64_t total_ = 0;
};

// A hash of one entry, never 0 (the empty slot of a table of them).
std::uint64_t entryHash(std::string_view entry) {
    ContentHash hash;
    hash.add(entry.data(), entry.size());
    const std::uint64_t h = hash.value();
    return h == 0 ? 1 : h;
}

ListFileState stampOf(const struct stat& st) {
    ListFileState s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtimeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}

// The hash of the file's bytes now; none when it cannot be read.
std::optional<std::uint64_t> hashOfFile(const std::string& path) {
    ByteBuffer bytes;
    if (readWholeFile(path, bytes) != 0) return std::nullopt;
    ContentHash hash;
    hash.add(bytes.data(), bytes.size());
    return hash.value();
}

}  // namespace

std::uint64_t listEntryHash(std::string_view entry) {
    return entryHash(entry);
}

bool ListFileState::sameStamp(const ListFileState& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && mtimeSeconds == other.mtimeSeconds &&
           mtimeNanoseconds == other.mtimeNanoseconds;
}

ListFileState listFileStamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return stampOf(st);
}

namespace {
// The file `now` describes holds what `known` says: the same stamp, or (the stamp moved:
// an editor's save, a touch, a copy over it) the same bytes.
bool sameFileAs(const std::string& path, const ListFileState& now, const ListFileState& known) {
    if (now.sameStamp(known)) return true;
    return known.exists && known.contentHash && now.size == known.size &&
           hashOfFile(path) == known.contentHash;
}
}  // namespace

ListFileSave chooseListFileSave(const std::string& path, const std::optional<ListFileState>& known,
                                bool listChanged) {
    if (!known) return ListFileSave::Write;
    const ListFileState now = listFileStamp(path);
    if (!now.exists) return ListFileSave::Write;
    // As the program left it, and all of it in the list: nothing on disk can be lost.
    if (sameFileAs(path, now, *known) && !known->nulOffset) return ListFileSave::Write;
    return listChanged ? ListFileSave::Ask : ListFileSave::KeepFile;
}

bool listFileIsAsKnown(const std::string& path, const std::optional<ListFileState>& known) {
    if (!known || !known->exists || !known->contentHash || known->nulOffset) return false;
    const ListFileState now = listFileStamp(path);
    return now.exists && sameFileAs(path, now, *known);
}

void loadListFile(const std::string& path, PictureList& list, ListFileState* state) {
    ByteBuffer bytes;
    if (state) *state = listFileStamp(path);
    int err = readWholeFile(path, bytes);
    if (err == ENOENT) {  // no list file: nothing to load
        if (state) *state = {};
        return;
    }
    if (err != 0) throw PlatformError("Cannot open file " + path);
    if (state) {
        ContentHash hash;
        hash.add(bytes.data(), bytes.size());
        state->contentHash = hash.value();
    }
    const std::size_t size = bytes.size();
    const char* nul =
        size ? static_cast<const char*>(std::memchr(bytes.data(), '\0', size)) : nullptr;
    const std::size_t nulAt = nul ? static_cast<std::size_t>(nul - bytes.data()) : size;
    list.assignBytes(std::move(bytes));
    if (nul) {
        if (state) state->nulOffset = nulAt;
        qCWarning(listLog,
                  "%s holds a NUL byte at offset %zu: the list ends there (%zu entries read), "
                  "the %zu bytes from it on are not read; a save keeps the file unless the list "
                  "is changed",
                  path.c_str(), nulAt, list.size(), size - nulAt);
    }
}

namespace {
// The read-only mark: no write permission at all, or none for this user.
bool isReadOnlyFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// True when the regular file at `path` already holds, byte for byte, what saving `list`
// would write (each entry followed by CR LF); its content hash goes to *hash then. The
// size is compared first, so a list that changed is almost always told by one stat.
bool fileHoldsList(const std::string& path, const PictureList& list, std::uint64_t* hash) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < list.size(); ++i) size += list.at(i).size() + 2;
    if (static_cast<std::uint64_t>(st.st_size) != size) return false;
    const UniqueFd fd(openRegularFile(path));
    if (fd.get() < 0) return false;
    // Read through one small buffer and compared with the list as it would be written,
    // the line at `entry` from byte `done` on: a list of many megabytes needs no second
    // copy in memory.
    constexpr std::size_t kChunk = 1 << 20;
    ByteBuffer chunk;
    chunk.resizeUninitialized(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
    ContentHash h;
    std::size_t entry = 0, done = 0;
    std::uint64_t seen = 0;
    for (ssize_t n; (n = readSome(fd.get(), chunk.data(), chunk.size())) != 0;) {
        if (n < 0) return false;
        seen += static_cast<std::uint64_t>(n);
        if (seen > size) return false;  // it grew meanwhile
        h.add(chunk.data(), static_cast<std::size_t>(n));
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(n));
        while (!bytes.empty()) {
            const std::string_view e = list.at(entry);
            if (done < e.size()) {
                const std::size_t k = std::min(bytes.size(), e.size() - done);
                if (bytes.substr(0, k) != e.substr(done, k)) return false;
                bytes.remove_prefix(k);
                done += k;
            }
            for (; !bytes.empty() && done < e.size() + 2; ++done, bytes.remove_prefix(1))
                if (bytes[0] != "\r\n"[done - e.size()]) return false;
            if (done == e.size() + 2) {
                ++entry;
                done = 0;
            }
        }
    }
    if (seen != size) return false;
    *hash = h.value();
    return true;
}
}  // namespace

namespace {
// Writes every entry followed by CR LF to `fd`, through one small buffer (no second copy
// of a large list), each byte also fed to `hash` when given.
bool writeList(int fd, const PictureList& list, ContentHash* hash) {
    constexpr std::size_t kChunk = 1 << 20;
    ByteBuffer chunk;
    chunk.reserve(kChunk);
    auto flush = [&] {
        if (hash) hash->add(chunk.data(), chunk.size());
        const bool ok = writeAll(fd, chunk.data(), chunk.size());
        chunk.truncate(0);
        return ok;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string_view e = list.at(i);
        if (chunk.size() + e.size() + 2 > kChunk && chunk.size() > 0 && !flush()) return false;
        chunk.append(e.data(), e.size());
        chunk.append("\r\n", 2);
    }
    return flush();
}

[[noreturn]] void refuseToCreate(const std::string& path, const std::string& why) {
    qCWarning(listLog, "Cannot create file %s: %s", path.c_str(), why.c_str());
    throw PlatformError("Cannot create file " + path);
}
}  // namespace

void saveListFile(const std::string& path, const PictureList& list, ListFileState* state) {
    if (isReadOnlyFile(path)) refuseToCreate(path, "it is read-only");
    if (std::string why; !replaceableAsRegularFile(path, &why))
        refuseToCreate(path, why + "; it is left as it is");
    // The same list as on disk (an unattended run over an unchanged list): the file is
    // left as it is, with no rewrite and no sync.
    std::uint64_t sameHash = 0;
    if (fileHoldsList(path, list, &sameHash) &&
        ::access(parentFolder(resolveWriteTarget(path)).c_str(), W_OK) == 0) {
        if (state) {
            *state = listFileStamp(path);
            state->contentHash = sameHash;
        }
        return;
    }
    ContentHash hash;
    auto body = [&list, &hash](int fd) {
        hash = ContentHash{};  // a second attempt writes it all again
        return writeList(fd, list, &hash);
    };
    if (std::string step; !replaceFileAtomically(path, body, &step)) {
        const int error = errno;
        refuseToCreate(path, "could not " + step + ": " + std::strerror(error));
    }
    if (state) {
        *state = listFileStamp(path);
        state->contentHash = hash.value();
    }
}

bool listFileIsReadOnly(const std::string& path) {
    return isReadOnlyFile(path);
}

bool saveListFileAtShutdown(const std::string& path, const PictureList& list) {
    if (isReadOnlyFile(path)) return false;
    saveListFile(path, list);
    return true;
}

bool listFileReadsAs(const std::string& path, const PictureList& list) {
    std::uint64_t ignored = 0;
    if (fileHoldsList(path, list, &ignored)) return true;
    struct stat st;
    ByteBuffer bytes;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || readWholeFile(path, bytes) != 0)
        return false;
    PictureList read;
    read.assignBytes(std::move(bytes));
    if (read.size() != list.size()) return false;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (read.at(i) != list.at(i)) return false;
    return true;
}

bool listFileHoldsMoreThan(const std::string& path, const PictureList& list) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    std::uint64_t ignored = 0;
    if (fileHoldsList(path, list, &ignored)) return false;
    ByteBuffer bytes;
    if (readWholeFile(path, bytes) != 0) return false;
    if (std::memchr(bytes.data(), '\0', bytes.size())) return true;
    PictureList old;
    old.assignBytes(std::move(bytes));
    // The list's entries by a 64-bit hash in an open table (a set of a million strings
    // takes a third of a second to build; this, some tens of milliseconds). Two entries
    // that share a hash would make a lost entry look kept: one chance in 2^64 per pair.
    std::size_t tableSize = 16;
    while (tableSize < 2 * list.size()) tableSize *= 2;
    std::vector<std::uint64_t> table(tableSize, 0);
    auto slotOf = [&table, tableSize](std::uint64_t h) {
        std::size_t i = static_cast<std::size_t>(h) & (tableSize - 1);
        while (table[i] != 0 && table[i] != h) i = (i + 1) & (tableSize - 1);
        return i;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t h = entryHash(list.at(i));
        table[slotOf(h)] = h;
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
        const std::string_view e = old.at(i);
        if (!e.empty() && table[slotOf(entryHash(e))] == 0) return true;
    }
    return false;
}

namespace {

// A copy's time and number (1 without "-N"), to sort by.
using CopyOrder = std::pair<std::string, unsigned long>;

// `prefix` + YYYYMMDD-HHMMSS [+ "-N"] + ".txt": its order; none for any other name.
std::optional<CopyOrder> copyNameOrder(const std::string& name, const std::string& prefix) {
    constexpr std::size_t kStamp = 15;  // 20270103-142501
    if (!name.starts_with(prefix) || !name.ends_with(".txt")) return std::nullopt;
    const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (rest.size() < kStamp) return std::nullopt;
    for (std::size_t i = 0; i < kStamp; ++i)
        if (i == 8 ? rest[i] != '-' : (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
    unsigned long number = 1;
    if (rest.size() > kStamp) {
        if (rest[kStamp] != '-' || rest.size() == kStamp + 1 || rest.size() > kStamp + 6)
            return std::nullopt;
        number = 0;
        for (std::size_t i = kStamp + 1; i < rest.size(); ++i) {
            if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
            number = number * 10 + static_cast<unsigned long>(rest[i] - '0');
        }
    }
    return CopyOrder{rest.substr(0, kStamp), number};
}

// The copies named after `prefix` in `folder`, oldest first.
std::vector<std::pair<CopyOrder, std::string>> copiesIn(const std::string& folder,
                                                        const std::string& prefix) {
    std::vector<std::pair<CopyOrder, std::string>> copies;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (auto order = copyNameOrder(e->d_name, prefix))
                copies.emplace_back(*order, e->d_name);
        ::closedir(dir);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// Removes all but the newest kListCopiesKept copies named after `prefix` in `folder`.
void removeOldCopies(const std::string& folder, const std::string& prefix) {
    const auto copies = copiesIn(folder, prefix);
    for (std::size_t i = 0; i + kListCopiesKept < copies.size(); ++i) {
        const std::string old = pathIn(folder, copies[i].second);
        if (::unlink(old.c_str()) != 0)
            qCWarning(listLog, "cannot remove the old copy %s: %s", old.c_str(),
                      std::strerror(errno));
    }
}

// Writes a new copy named after `prefix` and the local time into `folder` by `body`.
std::string keepCopy(const std::string& folder, const std::string& prefix, const char* what,
                     const std::function<bool(int fd)>& body) {
    int error = 0;
    if (!makeFolders(folder, &error)) {
        qCWarning(listLog, "cannot keep %s: cannot create the folder %s: %s", what, folder.c_str(),
                  std::strerror(error));
        return {};
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "00000000-000000";
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // A copy made within the same second as others gets the next number after theirs,
    // never a number freed by the rotation: the newest copy always sorts last.
    unsigned long number = 1;
    for (const auto& [order, name] : copiesIn(folder, prefix))
        if (order.first == stamp) number = std::max(number, order.second + 1);
    const std::string path =
        pathIn(folder, prefix + stamp + (number == 1 ? "" : "-" + std::to_string(number)) + ".txt");
    if (std::string step; !replaceFileAtomically(path, body, &step)) {
        error = errno;
        qCWarning(listLog, "cannot keep %s as %s: could not %s: %s", what, path.c_str(),
                  step.c_str(), std::strerror(error));
        return {};
    }
    removeOldCopies(folder, prefix);
    return path;
}

}  // namespace

std::string keepListFileCopy(const std::string& folder, const std::string& listPath) {
    ByteBuffer bytes;
    if (const int error = readWholeFile(listPath, bytes); error != 0) {
        qCWarning(listLog, "cannot keep a copy of %s: %s", listPath.c_str(), std::strerror(error));
        return {};
    }
    return keepCopy(folder, kReplacedListPrefix, "the replaced list file",
                    [&bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

std::string keepUnsavedList(const std::string& folder, const PictureList& list) {
    return keepCopy(folder, kUnsavedListPrefix, "the unsaved list",
                    [&list](int fd) { return writeList(fd, list, nullptr); });
}

}  // namespace murivex
