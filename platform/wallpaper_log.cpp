/*
 * Logs refused wallpaper requests under one category, with control characters escaped so that a
 * message stays on one line.
 */
#include "platform/wallpaper_log.h"

namespace murivex {

Q_LOGGING_CATEGORY(lcWallpaper, "murivex.wallpaper", QtWarningMsg)

std::string printable(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            // A tab (0x09) becomes "\x09"; bytes from 0x80 up pass unchanged, which keeps UTF-8
            // readable.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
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
