/*
 * Replaces a file's content so that a reader finds either the old file or the whole new one. The
 * new bytes go to a temporary file in the target's own folder, are flushed to disk and then take
 * the target's name by rename. A step that fails up to the rename removes the temporary file and
 * leaves the old content in place.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/paths.h"

namespace murivex {

namespace {

// Creates a new, hidden temporary file beside target; the umask applies to its mode.
int createTemporary(const std::string& target, std::string* tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = parentFolder(target);
    // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name.
    const std::string base = target.substr(target.rfind(kPathSeparator) + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto tick = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        std::string name = folder + kPathSeparator + "." + base + ".tmp" +
                           std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                           std::to_string(tick % 1000000);
        // O_EXCL refuses a name that exists, even as a symbolic link. Only that clash is worth
        // another name; other errors would just repeat.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *tempPath = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

bool writeAllTo(int fd, const char* data, std::size_t size) {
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

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return std::string(1, kPathSeparator);
    return path.substr(0, slash);
}

std::string resolveWriteTarget(const std::string& path) {
    struct stat st;
    // A rename would replace the link itself, so a link is followed to its file. One that realpath
    // cannot resolve is returned as it is.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

bool replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeBody) {
    const std::string target = resolveWriteTarget(path);
    struct stat previous;
    const bool existed = ::stat(target.c_str(), &previous) == 0;
    std::string temp;
    int fd = createTemporary(target, &temp);
    if (fd < 0) return false;
    bool ok = writeBody(fd);
    if (ok && existed) {
        ok = ::fchmod(fd, previous.st_mode & 07777) == 0;
        if (ok && (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid())) {
            // Keep the old owner where we may (running as root on a user's file).
            [[maybe_unused]] int ignored = ::fchown(fd, previous.st_uid, previous.st_gid);
        }
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    // Closes after a failure too, and counts an error that only close reports.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        if (errno == 0) errno = saved;
        saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // The new name is an entry in the folder, so the folder is synced as well. The file is already
    // in place, so a failure here changes nothing.
    int dirFd = ::open(parentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes) {
    return replaceFileAtomically(
        path, [bytes](int fd) { return writeAllTo(fd, bytes.data(), bytes.size()); });
}

}  // namespace murivex
