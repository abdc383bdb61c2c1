// SPDX-License-Identifier: MIT
#include "platform/files/io_loops.h"

#include <unistd.h>
#include <cerrno>

namespace murivex {

// Turns single read(2), write(2), pread(2) and pwrite(2) calls into loops that outlast signals and
// short transfers. readSome repeats one interrupted read, and readToEnd calls it until the end or
// an error. preadAll, writeAll and pwriteAll each pass a lambda with their system call to
// transferAll, which alone tracks the pointer, the bytes left and the bytes done.
ssize_t readSome(int fd, void* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int readToEnd(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        const ssize_t n = readSome(fd, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) return errno;
        into.append(buf, static_cast<std::size_t>(n));
    }
}

namespace {

// Moves `size` bytes through `step` (one read(2), write(2), pread(2) or pwrite(2) of
// what is left, `done` bytes on) until all have gone.
template <typename Byte, typename Step>
bool transferAll(Byte* at, std::size_t size, Step step) {
    std::uint64_t done = 0;
    // A size of 0 succeeds without a single system call.
    while (size > 0) {
        const ssize_t n = step(at, size, done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A zero count is no error to the system and leaves errno unset; trying again could loop
        // forever, so it is made a failure here.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Positional calls do not move the descriptor's own position, so progress is added to the offset:
// 100 with 40 bytes done goes on at 140.
off_t at(std::uint64_t offset, std::uint64_t done) {
    return static_cast<off_t>(offset + done);
}

}  // namespace

bool preadAll(int fd, void* into, std::size_t size, std::uint64_t offset) {
    return transferAll(static_cast<char*>(into), size,
                       [fd, offset](char* to, std::size_t left, std::uint64_t done) {
                           return ::pread(fd, to, left, at(offset, done));
                       });
}

bool writeAll(int fd, const void* data, std::size_t size) {
    // The count of bytes done is ignored, since write(2) advances the position itself.
    return transferAll(static_cast<const char*>(data), size,
                       [fd](const char* from, std::size_t left, std::uint64_t) {
                           return ::write(fd, from, left);
                       });
}

bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    return transferAll(static_cast<const char*>(data), size,
                       [fd, offset](const char* from, std::size_t left, std::uint64_t done) {
                           return ::pwrite(fd, from, left, at(offset, done));
                       });
}

}  // namespace murivex
