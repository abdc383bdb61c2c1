// SPDX-License-Identifier: MIT
#include "platform/files/unique_name.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace murivex {

std::string uniqueNameTag() {
    // Calls in the same microsecond of one process differ only by this count. Being atomic, it
    // gives concurrent threads different values, until it wraps round to 0.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llx-%x-%x", static_cast<unsigned long long>(us),
                  static_cast<unsigned>(::getpid()), counter.fetch_add(1));
    return buf;
}

}  // namespace murivex
