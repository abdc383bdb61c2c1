// SPDX-License-Identifier: MIT
#include "decoder/io.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace murivex::decoder {

// Moves whole buffers through file descriptors and stores little-endian numbers, hiding the
// system's short transfers and interrupted calls. Failures travel through errno: pwriteAll and
// reserveFile leave it set and writeFailure turns it into text, so nothing that changes errno may
// run in between.
bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;  // no error, and no byte taken
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

long long readUpTo(int fd, void* data, std::size_t size, long long offset) {
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n =
            offset < 0 ? ::read(fd, p + got, size - got)
                       : ::pread(fd, p + got, size - got, static_cast<off_t>(offset) + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        // An error discards the count so far, while the end of the file returns it: a short count
        // means the file ended.
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

bool reserveFile(int fd, std::uint64_t size) {
    // Emptying the file first drops old contents, so the reserved range reads as zeros.
    if (::ftruncate(fd, 0) != 0) return false;
    int rc;
    do {
        rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    // Without fallocate support the ftruncate below still sets the size, but reserves no room.
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

std::string writeFailure() {
    const int error = errno;
    return error == 0 ? std::string("nothing was written") : std::string(std::strerror(error));
}

void putLe16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Lowest byte first on any machine: 0x12345678 is stored as 78 56 34 12.
void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace murivex::decoder
