// SPDX-License-Identifier: MIT
#include "platform/wallpaper/log.h"

#include "platform/system/hex_digits.h"

namespace murivex {

// Holds the log category of the wallpaper code and the one way refusals are reported: refuse sends
// its cause through printable, so a tool's output of several lines stays on one log line.
Q_LOGGING_CATEGORY(lcWallpaper, "murivex.wallpaper", QtWarningMsg)

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, because a signed char would make UTF-8 bytes negative and have them escaped as
    // control characters.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hexDigitChar(c >> 4);
            out += hexDigitChar(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool refuse(const std::string& backend, const std::string& cause) {
    qCWarning(lcWallpaper, "%s: %s", backend.c_str(), printable(cause).c_str());
    return false;
}

}  // namespace murivex
