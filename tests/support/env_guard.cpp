// SPDX-License-Identifier: MIT
#include "env_guard.h"

#include <cstdlib>

namespace testsupport {
namespace {

// Overrides one environment variable for a guard's lifetime and puts the former state back.
void put(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace

EnvGuard::EnvGuard(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copied before put() runs, since setenv or unsetenv may invalidate getenv's pointer.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    put(name_, value);
}

EnvGuard::~EnvGuard() {
    put(name_, old_);
}

}  // namespace testsupport
