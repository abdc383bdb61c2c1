// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <dirent.h>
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
