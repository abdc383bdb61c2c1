#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>

// A private 1920x1080x24 Xvfb on a free display for the benchmarks, stopped on exit.
struct BenchXvfb {
    pid_t pid = -1;
    std::string display;

    BenchXvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        std::string n;
        while (read(fds[0], &c, 1) == 1 && c != '\n') n.push_back(c);
        close(fds[0]);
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
