// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Sets an environment variable, or unsets it with std::nullopt, for as long as the
// guard lives; then the old value comes back, or the variable goes again when it
// was not set before.
class EnvGuard {
  public:
    EnvGuard(std::string name, const std::optional<std::string>& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace testsupport
