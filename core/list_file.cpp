#include "core/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/error.h"

namespace murivex {

namespace {

bool readWhole(int fd, std::string& out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    out.clear();
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        std::size_t want = out.capacity() - out.size();
        if (want >= sizeof buf) {
            // Read straight into the reserved space.
            std::size_t old = out.size();
            out.resize(out.capacity());
            ssize_t n = ::read(fd, out.data() + old, want);
            if (n < 0) {
                if (errno == EINTR) {
                    out.resize(old);
                    continue;
                }
                return false;
            }
            out.resize(old + static_cast<std::size_t>(n));
            if (n == 0) return true;
            continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void loadListFile(const std::string& path, PictureList& list) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;  // no list file: nothing to load
        throw PlatformError("Cannot open file " + path);
    }
    std::string text;
    bool ok = readWhole(fd, text);
    ::close(fd);
    if (!ok) throw PlatformError("Cannot open file " + path);
    list.assignText(std::move(text));
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    std::string tmp = target + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok =
        ::fchmod(fd, mode) == 0 && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = saved;
    }
    return ok;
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
    if (isReadOnlyFile(path) || !writeFileAtomically(path, list.toText()))
        throw PlatformError("Cannot create file " + path);
}

bool saveListFileAtShutdown(const std::string& path, const PictureList& list) {
    if (isReadOnlyFile(path)) return false;
    saveListFile(path, list);
    return true;
}

}  // namespace murivex
