// SPDX-License-Identifier: MIT
#include "core/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

#include "platform/files/atomic_file.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace murivex {

bool fitsListFile(std::string_view entry) {
    return entry.find_first_of("\r\n") == std::string_view::npos;
}

namespace {

// FNV-1a, 64 bits, fed in pieces: the same bytes give the same hash however they are cut.
class ContentHash {
  public:
    void add(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= static_cast<unsigned char>(data[i]);
            h_ *= 0x100000001b3ULL;
        }
    }
    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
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
    ByteBuffer bytes;
    if (readWholeFile(path, bytes) != 0 || bytes.size() != size) return false;
    std::string_view rest(bytes.data(), bytes.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view e = list.at(i);
        if (rest.substr(0, e.size()) != e || rest.substr(e.size(), 2) != "\r\n") return false;
        rest.remove_prefix(e.size() + 2);
    }
    ContentHash h;
    h.add(bytes.data(), bytes.size());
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
