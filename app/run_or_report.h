// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "core/messenger.h"
#include "platform/system/error.h"

namespace murivex {

// Runs f; a PlatformError it throws is shown as a platform error report, and the rest
// of f is skipped. True when f finished.
inline bool runOrReport(Messenger& messenger, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const PlatformError& e) {
        messenger.platformError(e.what());
        return false;
    }
}

}  // namespace murivex
