// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/files/file_lock.h"
#include "platform/system/unique_fd.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace std::chrono_literals;
using murivex::FileLock;
using testsupport::TempDir;

extern char** environ;

namespace {

// True while some other open file holds the lock on `path`.
bool lockedElsewhere(const std::string& path) {
    const murivex::UniqueFd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (::flock(probe.get(), LOCK_EX | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

}  // namespace

// Held by another process (flock(1)): a lock waits for it up to its limit and then says
// why it has none; once the holder is gone it is had.
TEST(FileLock, WaitsForAnotherProcessUpToItsLimit) {
    TempDir dir;
    const std::string path = dir.file("change.lock");
    const pid_t holder = spawn({"flock", path, "sleep", "0.5"});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lockedElsewhere(path); }, 5s, 1ms));
    {
        const FileLock lock(path, 100ms);
        EXPECT_FALSE(lock.held());
        EXPECT_NE(lock.why().find("held " + path + " for longer than 100 ms"), std::string::npos)
            << lock.why();
        EXPECT_GE(lock.waited(), 100ms);
    }
    {
        const FileLock lock(path, 10s);
        EXPECT_TRUE(lock.held()) << lock.why();
        EXPECT_TRUE(lockedElsewhere(path));
        int status = 0;
        EXPECT_EQ(::waitpid(holder, &status, WNOHANG), holder) << "had before the holder ended";
    }
    EXPECT_FALSE(lockedElsewhere(path)) << "not released";
}

// A child started while the lock is held does not keep it after release().
TEST(FileLock, IsNotInheritedByAChild) {
    TempDir dir;
    const std::string path = dir.file("change.lock");
    FileLock lock(path);
    ASSERT_TRUE(lock.held());
    const pid_t child = spawn({"sleep", "2"});
    ASSERT_GT(child, 0);
    lock.release();
    EXPECT_FALSE(lockedElsewhere(path)) << "the child holds it";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(FileLock, AFileThatCannotBeOpenedIsNoLockAndSaysWhy) {
    TempDir dir;
    const FileLock lock(dir.file("gone/change.lock"));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.why(),
              "cannot open " + dir.file("gone/change.lock") + ": No such file or directory");
}
