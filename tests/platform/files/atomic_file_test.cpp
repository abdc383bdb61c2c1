// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/files/atomic_file.h"
#include "support/temp_dir.h"

using murivex::unlinkFreeingLater;
using testsupport::TempDir;

namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

}  // namespace

// The name goes at once whatever the file's size, a link goes and not what it names, a
// missing file is ENOENT, and the descriptor kept for a large file's pages is closed.
TEST(UnlinkFreeingLater, RemovesTheNameAtOnceAndLeavesNoDescriptor) {
    TempDir dir;
    const int before = openDescriptors();
    for (const std::size_t size : {std::size_t{10}, std::size_t{6} << 20}) {
        const std::string file = dir.file("bitmap-" + std::to_string(size));
        testsupport::writeFile(file, std::string(size, 'x'));
        EXPECT_EQ(unlinkFreeingLater(file), 0);
        EXPECT_FALSE(exists(file)) << size;
    }
    const std::string target = dir.file("target"), link = dir.file("link");
    testsupport::writeFile(target, std::string(std::size_t{6} << 20, 'y'));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(unlinkFreeingLater(link), 0);
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(testsupport::readFile(target).size(), std::size_t{6} << 20);

    errno = 0;
    EXPECT_EQ(unlinkFreeingLater(dir.file("missing")), -1);
    EXPECT_EQ(errno, ENOENT);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (openDescriptors() != before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(openDescriptors(), before);
}

// A replace goes ahead over nothing, a regular file or a chain of links ending in one;
// anything else, or a chain ending in it or in nothing, is refused with what is there.
TEST(ReplaceableAsRegularFile, OnlyARegularFileOrALinkToOneIsReplaced) {
    TempDir dir;
    testsupport::writeFile(dir.file("file"), "x");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("file").c_str(), dir.file("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("to-file").c_str(), dir.file("to-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("to-fifo").c_str(), dir.file("to-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("none").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("to-folder").c_str()), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"none", nullptr},
        {"file", nullptr},
        {"to-file", nullptr},
        {"to-to-file", nullptr},
        {"fifo", "it is a FIFO"},
        {"to-to-fifo", "a FIFO"},
        {"dangling", "it is a symbolic link to nothing (No such file or directory)"},
        {"to-folder", "a folder"},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        std::string said;
        EXPECT_EQ(murivex::replaceableAsRegularFile(dir.file(name), &said), why == nullptr);
        if (why) {
            EXPECT_NE(said.find(why), std::string::npos) << said;
        }
    }
    // What a refused replace would have done: the FIFO behind two links stays a FIFO.
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A replace that fails names its step, errno set as that step left it.
TEST(ReplaceFileAtomically, AFailureNamesItsStep) {
    TempDir dir;
    std::string step;
    EXPECT_FALSE(murivex::replaceFileAtomically(
        dir.file("gone/file"), [](int) { return true; }, &step));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(step, "create a temporary file in " + dir.file("gone"));
    EXPECT_FALSE(murivex::replaceFileAtomically(
        dir.file("file"),
        [](int) {
            errno = ENOSPC;
            return false;
        },
        &step));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(step, "write the temporary file");
    EXPECT_FALSE(exists(dir.file("file")));
}
