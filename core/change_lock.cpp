// SPDX-License-Identifier: MIT
#include "core/change_lock.h"

#include <string>

#include "platform/system/error.h"
#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {

namespace {

// Not beside the bitmap: a portable copy's folder gets nothing but its list and bitmaps,
// and every copy of the program changes the same desktop.
constexpr char kChangeLockName[] = "change.lock";

// The outermost session of this thread, none when it holds no session.
thread_local const ChangeSession* tOutermost = nullptr;

}  // namespace

ChangeSession::ChangeSession() : outer_(tOutermost) {
    if (outer_) return;
    tOutermost = this;
    std::string why;
    const std::string folder = userRuntimeFolder(&why);
    if (folder.empty()) {
        qCWarning(lcWallpaper, "changing the wallpaper without the lock: no runtime folder (%s)",
                  printable(why).c_str());
        return;
    }
    lock_.emplace(pathIn(folder, kChangeLockName));
    if (!lock_->held())
        qCWarning(lcWallpaper, "changing the wallpaper without the lock: %s",
                  printable(lock_->why()).c_str());
    else if (lock_->waited().count() > 0)
        qCDebug(lcWallpaper, "waited %lld ms for another change of the wallpaper",
                static_cast<long long>(lock_->waited().count()));
}

ChangeSession::~ChangeSession() {
    if (!outer_) tOutermost = nullptr;
}

bool ChangeSession::alone() const {
    if (outer_) return outer_->alone();
    return lock_ && lock_->held();
}

}  // namespace murivex
