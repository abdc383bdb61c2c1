// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace murivex {

// The program a log-on entry starts: its executable and whether it is an installed copy
// (named by its bare name, found on PATH) or a portable one (named by its full path).
struct AutostartProgram {
    std::string executable;
    bool installed = false;
};

// This user's log-on entry for the program: $XDG_CONFIG_HOME/autostart/murivex.desktop
// (default ~/.config/autostart), the place every desktop following the XDG autostart
// rules looks in.
std::string autostartEntryPath();

// One argument of a desktop entry's Exec line, as it is written in the file: quoted
// when it holds a reserved character (space, quotes, backslash, "$", "`", ...), with
// "\", "\"", "$" and "`" escaped inside the quotes, "%" doubled, and then the string
// escapes of the file format applied ("\" doubled, line breaks and tabs as "\n" ...).
std::string execArgument(std::string_view argument);
// A plain string value (TryExec, Name) with the file format's escapes.
std::string desktopStringValue(std::string_view value);

// What the entry shows at log-on: a random picture of the list (`-random_and_quit`) or
// the one shown last again (`--restore`).
enum class AutostartPicture { random, last };
// The entry that runs `<program> -random_and_quit` (or `--restore`) at log-on.
std::string autostartEntryText(const AutostartProgram& program,
                               AutostartPicture picture = AutostartPicture::random);

// True when a log-on entry file stands at `path` (a regular file, or a link to one),
// whoever wrote it.
bool autostartEntryExists(const std::string& path);
// Writes the entry atomically, creating its folder. Throws PlatformError
// "Cannot create file <path>" (the cause goes to the log); nothing is left half written.
void writeAutostartEntry(const std::string& path, const std::string& text);
// Removes the entry. Throws PlatformError "Cannot delete file <path>" (the cause goes
// to the log); an entry already gone counts as removed.
void removeAutostartEntry(const std::string& path);

}  // namespace murivex
