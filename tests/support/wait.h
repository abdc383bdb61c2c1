// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Asks `ready` every `interval` until it holds or `timeout` has passed; its last
// answer. On the thread of a running QCoreApplication the waits between the
// questions process Qt's events (paints, timers, deferred deletes); elsewhere they
// sleep.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

}  // namespace testsupport
