// SPDX-License-Identifier: MIT
#include "app/autostart_entry.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>

#include "platform/files/atomic_file.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace murivex {

namespace {

// Composes, writes and removes the desktop entry that starts the program at log-on.
// autostartEntryText builds the file's text, sending the executable through desktopStringValue for
// TryExec and through execArgument for Exec; that text and the path from autostartEntryPath then
// go to writeAutostartEntry. The functions share no state. A failed write or removal is logged
// with the system's reason and thrown as a PlatformError that names the path.
Q_LOGGING_CATEGORY(autostartLog, "murivex.autostart", QtWarningMsg)

constexpr std::string_view kExecReserved = " \t\n\"'\\><~|&;$*?#()`";

// Characters a quoted Exec argument escapes with a backslash.
bool escapedInQuotes(char c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

}  // namespace

std::string autostartEntryPath() {
    return pathIn(pathIn(xdgBaseFolder("XDG_CONFIG_HOME", ".config"), "autostart"),
                  "murivex.desktop");
}

std::string desktopStringValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                out += i == 0 ? "\\s" : " ";
                break;  // a leading space would be dropped
            default:
                out += c;
        }
    }
    return out;
}

// Works in two layers, and the order matters because a reader of the file undoes the string
// escapes before it splits the Exec line. For a$b the first layer gives "a\$b" with its quotes,
// and desktopStringValue then doubles the backslash, so the file holds "a\\$b". An empty argument
// becomes a pair of quotes, otherwise it would vanish from the line.
std::string execArgument(std::string_view argument) {
    const bool quote =
        argument.empty() || argument.find_first_of(kExecReserved) != std::string_view::npos;
    std::string unescaped;
    if (quote) unescaped += '"';
    for (char c : argument) {
        // A single % would start a field code. It does not count as reserved, so 100% becomes
        // 100%% without quotes.
        if (c == '%') {
            unescaped += "%%";
            continue;
        }
        if (quote && escapedInQuotes(c)) unescaped += '\\';
        unescaped += c;
    }
    if (quote) unescaped += '"';
    return desktopStringValue(unescaped);
}

std::string autostartEntryText(const AutostartProgram& program, AutostartPicture picture) {
    const std::string executable = program.installed ? "murivex" : program.executable;
    const bool random = picture == AutostartPicture::random;
    // TryExec takes the bare path and Exec a quoted argument: for /opt/my app/murivex the first is
    // written as it stands, the second in double quotes.
    return std::string(
               "[Desktop Entry]\n"
               "Type=Application\n") +
           (random ? "Name=Murivex: random wallpaper at log-on\n"
                     "Comment=Makes a random picture from the Murivex list the wallpaper\n"
                   : "Name=Murivex: the last wallpaper again at log-on\n"
                     "Comment=Shows again the picture Murivex showed last\n") +
           "TryExec=" + desktopStringValue(executable) + "\nExec=" + execArgument(executable) +
           (random ? " -random_and_quit\n" : " --restore\n") +
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostartEntryExists(const std::string& path) {
    // stat follows links, so a link whose target is gone counts as no entry.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void writeAutostartEntry(const std::string& path, const std::string& text) {
    const std::string folder = parentFolder(path);
    int error = 0;
    if (!makeFolders(folder, &error)) {
        qCWarning(autostartLog, "cannot create the autostart folder %s: %s", folder.c_str(),
                  std::strerror(error));
        throw PlatformError("Cannot create file " + path);
    }
    if (!replaceFileAtomically(path, text)) {
        // Copied before the logging calls, which may overwrite errno.
        error = errno;
        qCWarning(autostartLog, "cannot write the log-on entry %s: %s", path.c_str(),
                  std::strerror(error));
        throw PlatformError("Cannot create file " + path);
    }
}

void removeAutostartEntry(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    const int error = errno;
    qCWarning(autostartLog, "cannot remove the log-on entry %s: %s", path.c_str(),
              std::strerror(error));
    throw PlatformError("Cannot delete file " + path);
}

}  // namespace murivex
