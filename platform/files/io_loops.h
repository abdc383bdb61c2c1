// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace murivex {

// The loops around read(2) and write(2) that every reader and writer here needs: a
// call interrupted by a signal (EINTR) is made again, and a short transfer goes on
// from where it stopped.

// One read(2), made again when a signal interrupts it: the bytes read, 0 at the end,
// -1 with errno on an error (EAGAIN on a non-blocking descriptor with nothing to read).
ssize_t readSome(int fd, void* into, std::size_t size);

// Appends what the descriptor gives until its end or an error. Returns 0 at the end,
// else the errno that stopped it (EAGAIN: a non-blocking descriptor has nothing more
// for now; what came before it is appended all the same).
int readToEnd(int fd, std::string& into);

// Exactly `size` bytes from `offset` on (pread(2)); false on an error, and with errno
// EIO when the file ends first (it was cut short meanwhile).
bool preadAll(int fd, void* into, std::size_t size, std::uint64_t offset);

// All `size` bytes, at the descriptor's position (write(2)) or at `offset` (pwrite(2));
// false with errno on an error, EIO when the system takes no byte at all.
bool writeAll(int fd, const void* data, std::size_t size);
bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset);

}  // namespace murivex
