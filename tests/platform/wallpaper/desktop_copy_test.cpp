// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/wallpaper/desktop_copy.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::TempDir;

namespace {

// The folder is XDG_DATA_HOME plus /murivex when that variable is an absolute path; unset or
// relative, it falls back to .local/share under HOME.
TEST(DesktopCopy, FolderFollowsXdgDataHome) {
    {
        testsupport::EnvGuard data("XDG_DATA_HOME", std::string("/srv/data"));
        EXPECT_EQ(desktopCopyFolder(), "/srv/data/murivex");
    }
    // HOME is pinned for the two fallback cases below, so the result does not depend on who runs
    // the test.
    testsupport::EnvGuard home("HOME", std::string("/home/u"));
    {
        testsupport::EnvGuard data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(desktopCopyFolder(), "/home/u/.local/share/murivex");
    }
    testsupport::EnvGuard relative("XDG_DATA_HOME", std::string("rel/data"));
    EXPECT_EQ(desktopCopyFolder(), "/home/u/.local/share/murivex");
}

TEST(DesktopCopy, FreshSafeNamesByContentAndCleanup) {
    TempDir tmp;
    DesktopCopy copy(tmp.file("data dir/murivex"));  // created on demand, nested
    const std::string bmp = tmp.file("bitmap.bmp_mv");
    testsupport::writeFile(bmp, "BM" + std::string(100, 'x'));
    const std::string png = tmp.file("pic.PNG.bmp");  // a PNG behind a BMP name
    testsupport::writeFile(png, std::string("\x89PNG\r\n\x1A\n", 8) + "rest");
    const std::string odd = tmp.file("odd name.XPM");
    testsupport::writeFile(odd, "/* XPM */ not sniffed by magic");

    std::string a = copy.make(bmp);
    std::string b = copy.make(png);
    std::string c = copy.make(odd);
    // An empty name means the copy failed. Stopping here also protects the suffix checks below,
    // where size() - 4 would wrap around on an empty string and substr would throw.
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(c.empty());
    EXPECT_NE(a, b);
    for (const auto& p : {a, b, c}) {
        EXPECT_EQ(p.rfind(copy.folder() + "/", 0), 0u) << p;
        // Only the part after the folder is judged, such as "/name.png", so the space in "data
        // dir" does not count.
        EXPECT_TRUE(isSafePathText(p.substr(copy.folder().size()))) << p;
    }
    // Content decides the extension first: pic.PNG.bmp becomes .png. Without a known signature the
    // source's own extension is used in lower case, so .XPM gives .xpm.
    EXPECT_EQ(a.substr(a.size() - 4), ".bmp");
    EXPECT_EQ(b.substr(b.size() - 4), ".png");
    EXPECT_EQ(c.substr(c.size() - 4), ".xpm");
    EXPECT_EQ(testsupport::readFile(a), testsupport::readFile(bmp));
    EXPECT_EQ(testsupport::readFile(b), testsupport::readFile(png));

    // The original deleted and rewritten (as the converter does) leaves the copy alone.
    struct stat before;
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    // The unlink matters: if the copy is a hard link, writing in place would change both names,
    // while a new file leaves the old data to the copy.
    unlink(bmp.c_str());
    testsupport::writeFile(bmp, "BMnew");
    EXPECT_EQ(testsupport::readFile(a), "BM" + std::string(100, 'x'));

    // The desktop took b: a and c go, files that are not ours stay.
    testsupport::writeFile(copy.folder() + "/notes.txt", "mine");
    copy.commit(b);
    EXPECT_EQ(testsupport::listFolder(copy.folder()),
              (std::vector<std::string>{"notes.txt", b.substr(b.rfind('/') + 1)}));
    // A refused copy goes, the one the desktop shows stays.
    std::string d = copy.make(bmp);
    copy.discard(d);
    EXPECT_FALSE(testsupport::fileExists(d));
    EXPECT_TRUE(testsupport::fileExists(b));

    EXPECT_EQ(copy.make(tmp.file("missing.bmp")), "");
}

TEST(DesktopCopy, CopiesWhenAHardLinkIsImpossible) {
    // /dev/shm and /tmp are different file systems here when /dev/shm is a tmpfs.
    struct stat a, b;
    // Hard links cannot cross devices, so differing st_dev values force a real copy. The temporary
    // TempDir lives until the whole condition is evaluated, so its folder still exists for stat.
    if (stat("/dev/shm", &a) != 0 || stat(testsupport::TempDir().path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to copy across";
    TempDir tmp;
    std::string src = "/dev/shm/murivex-copy-test-" + std::to_string(getpid());
    testsupport::writeFile(src, "BM across file systems");
    DesktopCopy copy(tmp.file("copies"));
    std::string made = copy.make(src);
    // Removed before the assertion, because a failed ASSERT returns at once and TempDir does not
    // cover /dev/shm.
    unlink(src.c_str());
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(testsupport::readFile(made), "BM across file systems");
}

}  // namespace
