// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/files/file_lock.h"

namespace murivex {

// Every change of the wallpaper holds the user's change lock, in this user's runtime
// folder, from the first file it touches until the desktop has the picture (never while a
// message box is open): changes asked by any number of processes of the user (the window,
// unattended runs at log-on and from a timer, a second copy of the program) run one after
// another, each whole, as the bitmaps, the backend's own files and the desktop are the
// user's. A caller that picks the picture from what is shown now (the history, the
// round of "Без повторов") holds a session around the pick, the change and the record of
// it, so that no other run changes what is shown in between.
//
// Sessions nest on one thread: only the outermost takes the lock, the inner ones share
// it (a second descriptor of the same file would wait for this thread's own lock). On
// another thread a session takes its own, and waits as another process would.
class ChangeSession {
  public:
    ChangeSession();
    ~ChangeSession();
    ChangeSession(const ChangeSession&) = delete;
    ChangeSession& operator=(const ChangeSession&) = delete;

    // No other change runs: the files of the bitmaps are this one's to tidy. Without the
    // lock (no runtime folder, or the wait given up, both logged: a change is never refused
    // for want of it) another run may be writing them, and they are left as they are.
    bool alone() const;

  private:
    const ChangeSession* outer_;
    std::optional<FileLock> lock_;
};

}  // namespace murivex
