// SPDX-License-Identifier: MIT
// Starting programs (spawnProgram) and owning descriptors (UniqueFd): what the started
// program gets (arguments, environment, standard streams, process group or session,
// signal handling, inherited descriptors), read back from the program itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/read_file.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "support/env_guard.h"

using murivex::openPipe;
using murivex::spawnProgram;
using murivex::SpawnSetup;
using murivex::UniqueFd;

namespace {

struct Ended {
    pid_t pid = -1;
    int status = -1;
    std::string out;
    std::string err;
};

// Starts argv with its output and errors collected, and waits for its end.
Ended runCollected(const std::vector<std::string>& argv, SpawnSetup setup = {}) {
    Ended run;
    UniqueFd outIn, outOut, errIn, errOut;
    if (!openPipe(outIn, outOut) || !openPipe(errIn, errOut)) return run;
    setup.out = outOut.get();
    setup.err = errOut.get();
    run.pid = spawnProgram(argv, setup);
    outOut.reset();
    errOut.reset();
    if (run.pid < 0) return run;
    // The outputs here are short: a pipe holds them whole until the program has ended.
    waitpid(run.pid, &run.status, 0);
    char buf[4096];
    for (ssize_t n; (n = read(outIn.get(), buf, sizeof buf)) > 0;) run.out.append(buf, size_t(n));
    for (ssize_t n; (n = read(errIn.get(), buf, sizeof buf)) > 0;) run.err.append(buf, size_t(n));
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Fields 5 and 6 of /proc/PID/stat: the process group and the session.
std::pair<long, long> groupAndSession(pid_t pid) {
    const std::string stat = murivex::readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    return {group, session};
}

TEST(SpawnProgram, ArgumentsReachTheProgramAsTheyStandWithNoShell) {
    const Ended r =
        runCollected({"printf", "%s\\n", "a b", "$HOME", "'q'", "x;y", "*", "", "`id`"});
    ASSERT_GT(r.pid, 0);
    EXPECT_EQ(r.out, "a b\n$HOME\n'q'\nx;y\n*\n\n`id`\n");
}

TEST(SpawnProgram, StreamsGoWhereTheSetupSaysAndInputIsEmpty) {
    // Standard input is /dev/null: cat ends at once.
    const Ended r = runCollected({"sh", "-c", "cat; echo out; echo err >&2"});
    ASSERT_GT(r.pid, 0);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
}

TEST(SpawnProgram, EnvironmentEntriesAreLaidOverOurs) {
    const testsupport::EnvGuard kept("MURIVEX_SPAWN_KEPT", "kept");
    const testsupport::EnvGuard replaced("MURIVEX_SPAWN_REPLACED", "old");
    SpawnSetup setup;
    setup.environment = {"MURIVEX_SPAWN_REPLACED=new", "MURIVEX_SPAWN_ADDED=a=b"};
    const Ended r = runCollected({"env"}, setup);
    ASSERT_GT(r.pid, 0);
    std::vector<std::string> ours;
    for (const std::string& line : lines(r.out))
        if (line.rfind("MURIVEX_SPAWN_", 0) == 0) ours.push_back(line);
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"MURIVEX_SPAWN_ADDED=a=b", "MURIVEX_SPAWN_KEPT=kept",
                                              "MURIVEX_SPAWN_REPLACED=new"}));
    // Without entries of its own it gets ours as they are.
    const Ended plain = runCollected({"env"});
    EXPECT_NE(plain.out.find("MURIVEX_SPAWN_KEPT=kept\n"), std::string::npos);
}

TEST(SpawnProgram, OwnProcessGroupOrOwnSession) {
    for (const bool newSession : {false, true}) {
        SCOPED_TRACE(newSession ? "own session" : "own process group");
        SpawnSetup setup;
        setup.newSession = newSession;
        const pid_t pid = spawnProgram({"sleep", "30"}, setup);
        ASSERT_GT(pid, 0);
        const auto [group, session] = groupAndSession(pid);
        EXPECT_EQ(group, pid);
        EXPECT_EQ(session, newSession ? pid : getsid(0));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST(SpawnProgram, SignalsStartAtTheirDefaultsWhateverOursAre) {
    // Ignored and blocked here; the program still ends on SIGTERM.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    const pid_t pid = spawnProgram({"sleep", "10"}, {});
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGTERM, &old, nullptr);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(SpawnProgram, OtherDescriptorsAreClosedOnlyWhenAsked) {
    // A descriptor of ours that is not close-on-exec.
    UniqueFd held(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(held);
    const std::string probe =
        "test -e /proc/self/fd/" + std::to_string(held.get()) + " && echo open || echo closed";
    for (const bool close : {false, true}) {
        SpawnSetup setup;
        setup.closeOtherFiles = close;
        EXPECT_EQ(runCollected({"sh", "-c", probe}, setup).out, close ? "closed\n" : "open\n");
    }
}

TEST(SpawnProgram, AProgramThatCannotStartGivesItsReason) {
    int error = 0;
    EXPECT_EQ(spawnProgram({"murivex-no-such-program"}, {}, &error), -1);
    EXPECT_EQ(error, ENOENT);
    error = 0;
    EXPECT_EQ(spawnProgram({}, {}, &error), -1);
    EXPECT_EQ(error, ENOENT);
}

TEST(UniqueFd, ClosesWhenItGoesAndKeepsErrno) {
    int raw = -1;
    {
        UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = fd.get();
        ASSERT_GE(raw, 0);
        errno = EINTR;
    }
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);

    // Moved: the new owner closes it, the old one holds nothing.
    UniqueFd a(open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = a.get();
    UniqueFd b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    // Moved over: what it held before is closed.
    UniqueFd c(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int replaced = c.get();
    c = std::move(b);
    EXPECT_EQ(fcntl(replaced, F_GETFD), -1);
    EXPECT_EQ(c.get(), raw);
    // Released: no longer closed by it.
    const int released = c.release();
    EXPECT_FALSE(c);
    EXPECT_GE(fcntl(released, F_GETFD), 0);
    EXPECT_TRUE(UniqueFd(released).close());
    EXPECT_EQ(fcntl(released, F_GETFD), -1);
    EXPECT_TRUE(UniqueFd().close());  // nothing open: nothing to fail
}

}  // namespace
