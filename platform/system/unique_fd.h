// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace murivex {

// Owns one file descriptor and closes it when it goes (out of scope, reset, moved
// over). Closing keeps errno as it was, so a failing step can set errno and return
// while its descriptor is closed behind it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Hands the descriptor over to the caller (or to an object that closes it itself).
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }
    // Closes now, for a writer that must know: a write can fail only at the close
    // (a full disk on a network file system). True when nothing was open.
    bool close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

// A pipe whose ends are owned; `flags` as pipe2 takes them (O_CLOEXEC by default).
// False, with errno set, when none could be made.
inline bool openPipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags = O_CLOEXEC) {
    int p[2];
    if (::pipe2(p, flags) != 0) return false;
    readEnd.reset(p[0]);
    writeEnd.reset(p[1]);
    return true;
}

}  // namespace murivex
