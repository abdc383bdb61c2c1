// SPDX-License-Identifier: MIT
#include "platform/system/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/system/unique_fd.h"

// Starts child programs through posix_spawnp and waits for them with a time limit. spawnProgram
// first records what the child must do with its descriptors, signals and process group, then
// builds the argument and environment arrays, and starts it in a single call. The id it returns
// belongs to a direct child, which the caller must reap, for instance with waitForChild. No state
// is shared between calls except the process environment, which is read here but not changed.
extern char** environ;

namespace murivex {

namespace {

// Our environment with `extra` laid over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::size_t nameLength = eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e);
        // The "=" must stand right after the name, so "PATHS=x" does not replace "PATH=/bin"; the
        // size test keeps that index inside the string.
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || (x.size() > nameLength && x[nameLength] == '=' &&
                                    x.compare(0, nameLength, *e, nameLength) == 0);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is the end mark that the exec family needs.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnSetup& setup, int* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = ENOENT;
        return -1;
    }
    // The child carries these actions out in the order they are added, so the order below matters.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int targets[] = {1, 2};
    const int sources[] = {setup.out, setup.err};
    for (int i = 0; i < 2; ++i) {
        if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
        else
            posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", O_WRONLY, 0);
    }
    // The passed descriptors go through copies above any target number first, so that
    // one never overwrites another before it is placed.
    std::vector<UniqueFd> copies;
    for (int fd : setup.passFiles) {
        // With two files the targets are 3 and 4 and the copies start at 69 or above.
        // Close-on-exec keeps the copies out of the new program, and UniqueFd closes ours on every
        // return.
        copies.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 3 + int(setup.passFiles.size()) + 64));
        if (!copies.back()) {
            if (error) *error = errno;
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
    }
    // dup2 leaves close-on-exec off on the target, so the descriptors placed here survive the
    // exec.
    for (std::size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, copies[i].get(), 3 + int(i));
    // Has to be the last action: any earlier it would close the copies before they are placed.
    // With two files it closes 5 and up.
    if (setup.closeOtherFiles || !setup.passFiles.empty())
        posix_spawn_file_actions_addclosefrom_np(&actions, 3 + int(setup.passFiles.size()));

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    // A blocked mask and ignored signals pass through exec, so without both settings the child
    // could be deaf to signals that we block or ignore.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (setup.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // Group 0 means a new group whose id is the child's own, so kill(-pid) reaches it. A new
        // session brings its own group, so the two are not combined.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> args = pointers(argv);
    std::vector<std::string> env;
    // With nothing to add, the child gets `environ` itself and the array built from the empty
    // `env` goes unused.
    if (!setup.environment.empty()) env = environmentWith(setup.environment);
    std::vector<char*> envp = pointers(env);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(),
                                  setup.environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so errno is not read here.
    if (rc != 0) {
        if (error) *error = rc;
        return -1;
    }
    return pid;
}

int openProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    // pidfd_open descriptors are always close-on-exec.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool waitForChild(pid_t pid, int timeoutMs, int* status, rusage* usage) {
    int ignored = 0;
    if (!status) status = &ignored;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const UniqueFd ended(openProcessFd(pid));
    for (;;) {
        // Asked before the time is checked, so a limit of 0 still reaps a child that has already
        // ended.
        const pid_t r = ::wait4(pid, status, WNOHANG, usage);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;  // no child of ours
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        // With no process descriptor, poll watches nothing and just sleeps, at most 5 ms a step.
        // Its result is not needed, as wait4 decides on the next turn.
        pollfd fd{ended.get(), POLLIN, 0};
        ::poll(&fd, ended ? 1 : 0, static_cast<int>(ended ? left : std::min<long long>(left, 5)));
    }
}

}  // namespace murivex
