// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace murivex {

// Runs `onRequest` on the event loop when SIGTERM, SIGHUP or SIGINT arrives (a
// log-off or kill asks the program to close: closing the window then saves everything).
// The notifier belongs to the application object; when that is replaced, call this
// again for the new one (a signal that came in between is not lost).
void installCloseSignals(std::function<void()> onRequest);

}  // namespace murivex
