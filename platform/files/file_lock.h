// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

#include "platform/system/unique_fd.h"

namespace murivex {

// An exclusive lock on a file (flock(2)), held from construction until release() or
// destruction, by this object alone: any other FileLock on the same file, in this process
// or another, waits for it. The kernel drops it when the process ends, however it ends, so
// a killed holder never leaves it taken. The descriptor is never inherited by a child
// (a detached tool outliving us would hold it for ever).
class FileLock {
  public:
    // Opens `path` (created 0600 when missing) and waits for the lock, at most `limit`.
    explicit FileLock(const std::string& path,
                      std::chrono::milliseconds limit = std::chrono::minutes(3));
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return held_; }
    // How long the lock was waited for (another holder had it).
    std::chrono::milliseconds waited() const { return waited_; }
    // Why it is not held: the file cannot be opened or locked (the errno text), or the
    // limit passed while another held it.
    const std::string& why() const { return why_; }
    void release();

  private:
    UniqueFd fd_;
    bool held_ = false;
    std::chrono::milliseconds waited_{0};
    std::string why_;
};

}  // namespace murivex
