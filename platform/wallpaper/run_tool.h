// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace murivex {

// What became of one run of an external tool.
struct ToolResult {
    std::vector<std::string> argv;  // what was run
    bool started = false;           // the program was found and started
    int startError = 0;             // errno when it could not be started
    bool timedOut = false;          // killed after the time limit
    int timeoutMs = 0;
    int exitCode = -1;  // exit status, -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, 0 when none did
    std::string out;    // standard output
    std::string err;    // standard error

    bool ok() const { return started && !timedOut && exitCode == 0; }
    // The command line and what became of it, error output included, for the log:
    // "`gsettings set org.gnome.desktop.background picture-uri 'file:///a b'` exit
    // status 1: No such schema ..."
    std::string describe() const;
};

inline constexpr int kToolTimeoutMs = 10000;

// Starts argv[0] (looked up on PATH) with exactly these arguments: no shell ever
// sees them. Started by spawnProgram, not QProcess (see spawn.h): a tool that cannot
// start is reported with its errno, and a time-out ends its whole process group. Waits at most
// timeoutMs; on time-out the tool and its process group are killed. Standard input is /dev/null;
// output and errors are collected. Every run is logged in murivex.wallpaper as a detail (see
// log.h).
ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs = kToolTimeoutMs);

// Whether the tool did its job; when it did not, why is logged for `backend`.
bool toolDone(const std::string& backend, const ToolResult& r);

}  // namespace murivex
