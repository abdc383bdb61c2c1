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

namespace murivex {

bool fitsListFile(std::string_view entry) {
    return entry.find_first_of("\r\n") == std::string_view::npos;
}

void loadListFile(const std::string& path, PictureList& list) {
    ByteBuffer bytes;
    int err = readWholeFile(path, bytes);
    if (err == ENOENT) return;  // no list file: nothing to load
    if (err != 0) throw PlatformError("Cannot open file " + path);
    list.assignBytes(std::move(bytes));
}

namespace {
// The read-only mark: no write permission at all, or none for this user.
bool isReadOnlyFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}
}  // namespace

void saveListFile(const std::string& path, const PictureList& list) {
    auto body = [&list](int fd) {
        // Entries go out through one small buffer: no second copy of a large list.
        constexpr std::size_t kChunk = 1 << 20;
        ByteBuffer chunk;
        chunk.reserve(kChunk);
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string_view e = list.at(i);
            if (chunk.size() + e.size() + 2 > kChunk && chunk.size() > 0) {
                if (!writeAll(fd, chunk.data(), chunk.size())) return false;
                chunk.truncate(0);
            }
            chunk.append(e.data(), e.size());
            chunk.append("\r\n", 2);
        }
        return writeAll(fd, chunk.data(), chunk.size());
    };
    if (isReadOnlyFile(path) || !replaceFileAtomically(path, body))
        throw PlatformError("Cannot create file " + path);
}

bool saveListFileAtShutdown(const std::string& path, const PictureList& list) {
    if (isReadOnlyFile(path)) return false;
    saveListFile(path, list);
    return true;
}

}  // namespace murivex
