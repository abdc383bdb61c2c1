// SPDX-License-Identifier: MIT
#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace murivex {

FileLock::FileLock(const std::string& path, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (!fd_) {
        why_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    // Asked again and again rather than waited for in flock: a blocking flock cannot be
    // given a time limit, and a holder that hangs (stopped in a terminal) must not stop
    // every later change for good. The pause grows to 20 ms, short beside any change.
    const Clock::time_point start = Clock::now();
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            why_ = "cannot lock " + path + ": " + std::strerror(errno);
            break;
        }
        if (Clock::now() - start >= limit) {
            why_ = "another process held " + path + " for longer than " +
                   std::to_string(limit.count()) + " ms";
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    waited_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (!held_) fd_.reset();
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    held_ = false;
    fd_.reset();  // closing the only descriptor drops the lock
}

}  // namespace murivex
