// SPDX-License-Identifier: MIT
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <string>
#include <vector>

namespace murivex {

// Our own spawn rather than QProcess, which cannot do its jobs: QProcess hands a child
// only pipes or named files as its streams (not a descriptor we hold, such as the
// memory file swaybg's errors go to); a started QProcess is reaped by Qt and killed
// when the object goes, and startDetached forks twice, so neither leaves a child whose
// id we wait for ourselves; Qt 6.4 resets no signal handling in the child; and a
// failed start comes back as text, not as the errno callers report.

// How a program started by spawnProgram is set up. Its standard input is /dev/null.
struct SpawnSetup {
    int out = -1;  // becomes its standard output; -1: /dev/null
    int err = -1;  // becomes its standard error; -1: /dev/null
    // Its own session, so that the end of our terminal or session does not end it;
    // otherwise its own process group, so that killing the group ends all it started.
    bool newSession = false;
    // It holds no descriptor of ours but the three standard ones (for a program that
    // outlives us: our X connection and the like stay ours).
    bool closeOtherFiles = false;
    // Descriptors it inherits as 3, 4, 5, ... in this order (every other one of ours
    // is closed in it, as with closeOtherFiles).
    std::vector<int> passFiles;
    // "NAME=value" entries added to (or replacing those of) our environment.
    std::vector<std::string> environment;
};

// Starts argv[0], looked up on PATH, with exactly these arguments: no shell ever sees
// them. It starts with default signal handling and an empty signal mask, whatever
// ours are. Returns its process id, or -1 with the reason (an errno value) in *error.
pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnSetup& setup,
                   int* error = nullptr);

// A descriptor that polls readable once the process has ended (pidfd_open(2),
// close-on-exec), so that its end can be waited for beside other descriptors; -1
// with errno where the kernel has none (before Linux 5.3).
int openProcessFd(pid_t pid);

// Waits at most timeoutMs for our child `pid` to end and reaps it: true, with its
// wait status in *status (and the resources it used in *usage), when it ended; false
// when it still runs at the limit or is no child of ours. The wait blocks on
// openProcessFd, or goes in steps of a few milliseconds where there is none.
bool waitForChild(pid_t pid, int timeoutMs, int* status = nullptr, rusage* usage = nullptr);

}  // namespace murivex
