// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace murivex {

// The running window's channel (SingleInstance's local socket), as a command of the
// command line reaches it without Qt Network or a GUI.
//
// A message is one line: kWindowCommandMark, the command ("next", "previous", "set",
// "restore", "favourite", "ban"), TAB, the monitor (-1 for every one), TAB, the file (for "set"),
// LF. The window answers with the exit status as one digit and LF once the command is done. Any
// other line is a second start's activation token, answered with '+'; so is a command,
// by a window too old to know commands (the command then runs on its own).
inline constexpr char kWindowCommandMark = '\x01';

// The socket names the window may listen at for this user: its folder (the runtime folder,
// else the user's own in the temporary folder, else the home folder) and the display's
// name, X11's and Wayland's. The window listens at one of them, as Qt's platform tells it.
std::vector<std::string> windowSocketCandidates();

// The message for a command.
std::string windowCommandMessage(const std::string& command, int monitor, const std::string& file);
// Parses a message (without its LF); false when it is not a command.
bool parseWindowCommand(const std::string& line, std::string* command, int* monitor,
                        std::string* file);

// What sendToWindow gives for a window that took the command and gave no status within
// the limit: it is still carrying the command out (a box of its own waiting for the
// user), and running the command here as well would make the change twice.
inline constexpr int kWindowGaveNoAnswer = -1;

// Sends `message` to the running window and waits (at most `limit`) for its status;
// nothing when no window listens, or it did not carry the command out (an old window,
// one that ended meanwhile); kWindowGaveNoAnswer when the limit passed first.
std::optional<int> sendToWindow(const std::string& message, std::chrono::milliseconds limit);

}  // namespace murivex
