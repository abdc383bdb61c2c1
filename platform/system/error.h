// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace murivex {

// An unexpected failure inside a command ("Cannot open file %s", "JPEG error #%d",
// "Unable to write to %s", ...). It ends the running command at the failing step and
// reaches the user as a platform error report; the program then goes on running.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // `cause`: what the user's text leaves out and the log gives (an errno text, a
    // limit), as in "Cannot create file %s", which names no reason.
    PlatformError(const std::string& message, std::string cause)
        : std::runtime_error(message), cause_(std::move(cause)) {}

    // Empty when the message says it all.
    const std::string& cause() const { return cause_; }

  private:
    std::string cause_;
};

// The text a platform error report shows: the message with a "." appended when its
// last character sorts after "." (a letter or a digit, for example).
std::string platformErrorText(const std::string& message);

}  // namespace murivex
