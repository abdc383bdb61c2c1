/*
 * Loads a regular file into memory: one function opens the path and turns away folders, pipes and
 * devices, the other reads to end of file. The first leaves its error in errno, which the second
 * returns as its result. `out` is cut to the bytes read only on success, so callers must go by the
 * return value.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace murivex {

int openRegularFile(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        // close() may change errno, so the saved cause is put back.
        errno = err;
        return -1;
    }
    return fd;
}

int readWholeFile(const std::string& path, ByteBuffer& out) {
    int fd = openRegularFile(path);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return err;
    }
    std::size_t used = 0;
    // The spare byte leaves room for the read that reports end of file: 100 bytes get a buffer of
    // 101, with no doubling.
    out.resizeUninitialized(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16);
    for (;;) {
        if (used == out.size()) out.resizeUninitialized(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.truncate(used);
    return 0;
}

}  // namespace murivex
