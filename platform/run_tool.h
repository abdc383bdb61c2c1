#pragma once

#include <string>
#include <vector>

namespace murivex {

// What became of one run of an external tool.
struct ToolResult {
    bool started = false;   // the program was found and started
    bool timedOut = false;  // killed after the time limit
    int exitCode = -1;      // exit status, -1 when it did not exit normally
    std::string out;        // standard output
    std::string err;        // standard error

    bool ok() const { return started && !timedOut && exitCode == 0; }
};

inline constexpr int kToolTimeoutMs = 10000;

// Starts argv[0] (looked up on PATH) with exactly these arguments: no shell ever
// sees them. Waits at most timeoutMs; on time-out the tool and its process group
// are killed. Standard input is /dev/null; output and errors are collected.
ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs = kToolTimeoutMs);

}  // namespace murivex
