#pragma once

#include <functional>

namespace murivex {

// Runs `onRequest` on the event loop when SIGTERM, SIGHUP or SIGINT arrives (a
// log-off or kill asks the program to close: closing the window then saves everything).
void installCloseSignals(std::function<void()> onRequest);

}  // namespace murivex
