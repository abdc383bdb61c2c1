// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>

#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"

// A private Xvfb (1920x1080x24 unless told) on a free display for the benchmarks, stopped
// on exit.
struct BenchXvfb {
    pid_t pid = -1;
    std::string display;

    explicit BenchXvfb(const std::string& screen = "1920x1080x24") {
        // Xvfb writes the number of the display it took into the pipe's end it inherits.
        murivex::UniqueFd numberIn, numberOut;
        if (!murivex::openPipe(numberIn, numberOut)) return;
        fcntl(numberOut.get(), F_SETFD, 0);
        pid = murivex::spawnProgram({"Xvfb", "-displayfd", std::to_string(numberOut.get()),
                                     "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                                    {});
        numberOut.reset();
        char c;
        std::string n;
        while (pid > 0 && read(numberIn.get(), &c, 1) == 1 && c != '\n') n.push_back(c);
        display = ":" + n;
    }
    ~BenchXvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    BenchXvfb(const BenchXvfb&) = delete;
    BenchXvfb& operator=(const BenchXvfb&) = delete;
};
