// SPDX-License-Identifier: MIT
#include "core/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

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

ListFileSave chooseListFileSave(const std::string& path, const std::optional<ListFileState>& known,
                                bool listChanged) {
    if (!known) return ListFileSave::Write;
    const ListFileState now = listFileStamp(path);
    if (!now.exists || now.sameStamp(*known)) return ListFileSave::Write;
    // The stamp moved (an editor's save, a touch, a copy over it): the bytes tell.
    if (known->exists && known->contentHash && now.size == known->size &&
        hashOfFile(path) == known->contentHash)
        return ListFileSave::Write;
    return listChanged ? ListFileSave::Ask : ListFileSave::KeepFile;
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
    list.assignBytes(std::move(bytes));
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

void saveListFile(const std::string& path, const PictureList& list, ListFileState* state,
                  KeepIdentical keepIdentical) {
    ContentHash hash;
    auto write = [&hash](int fd, const ByteBuffer& chunk) {
        hash.add(chunk.data(), chunk.size());
        return writeAll(fd, chunk.data(), chunk.size());
    };
    auto body = [&list, &write, &hash](int fd) {
        hash = ContentHash{};  // a second attempt writes it all again
        // Entries go out through one small buffer: no second copy of a large list.
        constexpr std::size_t kChunk = 1 << 20;
        ByteBuffer chunk;
        chunk.reserve(kChunk);
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string_view e = list.at(i);
            if (chunk.size() + e.size() + 2 > kChunk && chunk.size() > 0) {
                if (!write(fd, chunk)) return false;
                chunk.truncate(0);
            }
            chunk.append(e.data(), e.size());
            chunk.append("\r\n", 2);
        }
        return write(fd, chunk);
    };
    if (isReadOnlyFile(path)) throw PlatformError("Cannot create file " + path);
    // The same list as on disk (an unattended run over unchanged monitored folders): the
    // file is left as it is, with no rewrite and no sync.
    std::uint64_t sameHash = 0;
    if (keepIdentical == KeepIdentical::yes && fileHoldsList(path, list, &sameHash) &&
        ::access(parentFolder(resolveWriteTarget(path)).c_str(), W_OK) == 0) {
        if (state) {
            *state = listFileStamp(path);
            state->contentHash = sameHash;
        }
        return;
    }
    if (!replaceFileAtomically(path, body)) throw PlatformError("Cannot create file " + path);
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

}  // namespace murivex
