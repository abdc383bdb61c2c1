// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace murivex {

// An unexpected failure inside a command ("Cannot open file %s", "JPEG error #%d",
// "Unable to write to %s", ...). It ends the running command at the failing step and
// reaches the user as a platform error report; the program then goes on running.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text a platform error report shows: the message with a "." appended when its
// last character sorts after "." (a letter or a digit, for example).
std::string platformErrorText(const std::string& message);

}  // namespace murivex
