// SPDX-License-Identifier: MIT
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/files/io_loops.h"
#include "platform/files/unique_name.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

// A fresh name for a hidden temporary file beside target.
std::string temporaryName(const std::string& target) {
    return parentFolder(target) + kPathSeparator + "." + fileNameOf(target) + ".tmp" +
           uniqueNameTag();
}

// Creates a new, hidden temporary file beside target; the umask applies to its mode.
int createTemporary(const std::string& target, std::string* tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *tempPath = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives an unnamed (O_TMPFILE) file a temporary name beside target.
bool nameUnnamed(int fd, const std::string& target, std::string* tempPath) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *tempPath = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

enum class Outcome { Done, Failed, RetryNamed };

Outcome replaceOnce(const std::string& target, const std::function<bool(int fd)>& writeBody,
                    bool unnamed, std::string* step) {
    struct stat previous;
    const bool existed = ::stat(target.c_str(), &previous) == 0;
    std::string temp;
    // Preferably an unnamed file: a process killed while writing it leaves nothing behind;
    // it gets its name only for the moment before the rename.
    *step = "create a temporary file in " + parentFolder(target);
    UniqueFd fd(unnamed
                    ? ::open(parentFolder(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                    : createTemporary(target, &temp));
    if (!fd) return unnamed ? Outcome::RetryNamed : Outcome::Failed;
    *step = "write the temporary file";
    bool ok = writeBody(fd.get());
    if (ok && existed) {
        *step = "copy the permission bits of " + target;
        ok = ::fchmod(fd.get(), previous.st_mode & 07777) == 0;
        if (ok && (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid())) {
            // Keep the old owner where we may (running as root on a user's file).
            [[maybe_unused]] int ignored = ::fchown(fd.get(), previous.st_uid, previous.st_gid);
        }
    }
    if (ok) {
        *step = "sync the temporary file";
        ok = ::fsync(fd.get()) == 0;
    }
    // No /proc to name it through: write a named file instead.
    if (ok && unnamed && !nameUnnamed(fd.get(), target, &temp)) return Outcome::RetryNamed;
    int saved = errno;
    if (!fd.close() && ok) {
        *step = "close the temporary file";
        ok = false;
        saved = errno;
    }
    if (ok) {
        *step = "rename the temporary file over " + target;
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
        saved = errno;
    }
    if (!ok) {
        if (!temp.empty()) ::unlink(temp.c_str());
        errno = saved;
        return Outcome::Failed;
    }
    if (const UniqueFd folder(
            ::open(parentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder)
        ::fsync(folder.get());
    return Outcome::Done;
}

}  // namespace

std::string resolveWriteTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

bool replaceableAsRegularFile(const std::string& path, std::string* why) {
    auto kind = [](mode_t mode) -> std::string {
        if (S_ISDIR(mode)) return "a folder";
        if (S_ISFIFO(mode)) return "a FIFO";
        if (S_ISCHR(mode)) return "a character device";
        if (S_ISBLK(mode)) return "a block device";
        if (S_ISSOCK(mode)) return "a socket";
        return "not a regular file";
    };
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // missing: created anew
    if (S_ISREG(st.st_mode)) return true;
    if (!S_ISLNK(st.st_mode)) {
        *why = "it is " + kind(st.st_mode);
        return false;
    }
    if (::stat(path.c_str(), &st) != 0) {
        *why = "it is a symbolic link to nothing (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    *why = "it is a symbolic link to " + resolveWriteTarget(path) + ", " + kind(st.st_mode);
    return false;
}

bool replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeBody,
                           std::string* failedStep) {
    const std::string target = resolveWriteTarget(path);
    std::string step;
    Outcome outcome = replaceOnce(target, writeBody, true, &step);
    if (outcome == Outcome::RetryNamed) outcome = replaceOnce(target, writeBody, false, &step);
    if (failedStep) *failedStep = step;
    return outcome == Outcome::Done;
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes) {
    return replaceFileAtomically(
        path, [bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

int unlinkFreeingLater(const std::string& path) {
    // Below this the freeing costs less than a thread.
    constexpr off_t kFreedLater = 4 << 20;
    // The file itself, never what a link names: the descriptor keeps its pages until it
    // is closed, after the name is gone.
    UniqueFd held(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    const bool large = held && ::fstat(held.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                       st.st_nlink == 1 && st.st_size >= kFreedLater;
    if (::unlink(path.c_str()) != 0) return -1;
    if (large) {
        try {
            const int fd = held.get();
            std::thread([fd] { ::close(fd); }).detach();
            held.release();  // closed by the thread
        } catch (const std::system_error&) {
            // No thread: freed here, as by unlink.
        }
    }
    return 0;
}

std::string temporaryPathFor(const std::string& target) {
    return temporaryName(target);
}

bool isTemporaryNameFor(std::string_view name, std::string_view targetName) {
    const std::string prefix = "." + std::string(targetName) + ".tmp";
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
    // uniqueNameTag's alphabet.
    return name.substr(prefix.size()).find_first_not_of("0123456789abcdef-") ==
           std::string_view::npos;
}

bool nameUnnamedBeside(int fd, const std::string& target, std::string* tempPath) {
    return nameUnnamed(fd, target, tempPath);
}

}  // namespace murivex
