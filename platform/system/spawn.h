#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace murivex {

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
    // "NAME=value" entries added to (or replacing those of) our environment.
    std::vector<std::string> environment;
};

// Starts argv[0], looked up on PATH, with exactly these arguments: no shell ever sees
// them. It starts with default signal handling and an empty signal mask, whatever
// ours are. Returns its process id, or -1 with the reason (an errno value) in *error.
pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnSetup& setup,
                   int* error = nullptr);

}  // namespace murivex
