// SPDX-License-Identifier: MIT
#include "platform/files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/files/io_loops.h"
#include "platform/system/unique_fd.h"

namespace murivex {

// Opens regular files and reads them whole into memory. openRegularFile judges the descriptor it
// has just opened, readWholeFile fills a growing buffer from it through readSome, and
// readSmallFile copies that buffer into a string.
int openRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; it is cleared again below once
    // the file proves regular.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd.get(), &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (int flags = ::fcntl(fd.get(), F_GETFL);
             flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        err = errno;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return fd.release();
}

int readWholeFile(const std::string& path, ByteBuffer& out) {
    UniqueFd fd(openRegularFile(path));
    if (!fd) return errno;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errno;
    std::size_t used = 0;
    // The extra byte leaves room for the read that returns 0: a 100-byte file gets 101 and needs
    // no growth. A reported size of 0 starts at 65536.
    out.resizeUninitialized(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16);
    for (;;) {
        // With no room left, read(2) would be asked for 0 bytes and its 0 would pass for the end
        // of the file.
        if (used == out.size()) out.resizeUninitialized(out.size() * 2);
        const ssize_t n = readSome(fd.get(), out.data() + used, out.size() - used);
        if (n < 0) return errno;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.truncate(used);
    return 0;
}

std::string readSmallFile(const std::string& path) {
    ByteBuffer bytes;
    if (readWholeFile(path, bytes) != 0 || bytes.size() == 0) return {};
    return std::string(bytes.data(), bytes.size());
}

}  // namespace murivex
