// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "helpers.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/desktop_copy.h"
#include "platform/wallpaper/kde.h"
#include "platform/wallpaper/run_tool.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::TempDir;

namespace {

// The arguments come back separated by NUL, the one byte an argument cannot hold, so the
// comparison also catches an argument that was split, joined or dropped.
TEST(RunTool, PassesEveryArgumentUnchangedWithoutAShell) {
    const std::vector<std::string> args = {
        "it's \"q\"", "$(touch /tmp/murivex-pwned) $HOME", "a\\b", "line\nbreak", "*", "", " sp "};
    // The tool receives %s\0 and turns the escape into a NUL itself. It repeats the format for
    // each argument, and the empty one shows as a NUL on its own.
    std::vector<std::string> argv = {"printf", "%s\\0"};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolResult r = runTool(argv);
    ASSERT_TRUE(r.ok());
    std::string expected;
    for (const auto& a : args) expected += a + '\0';
    EXPECT_EQ(r.out, expected);
    struct stat st;
    // A shell would have run the $(touch ...) argument and left this file behind.
    EXPECT_NE(stat("/tmp/murivex-pwned", &st), 0);
}

TEST(RunTool, MissingFailingAndHangingToolsAreRefusals) {
    // A tool that cannot be found is told apart by started being false; one that ran and failed
    // has started true and keeps its exit code and error output.
    ToolResult missing = runTool({"murivex-no-such-tool-here"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ok());

    ToolResult failing = runTool({"sh", "-c", "echo oops >&2; exit 3"});
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.err, "oops\n");
    EXPECT_FALSE(failing.ok());

    // The tool and what it started are killed at the limit, not waited for.
    auto t0 = std::chrono::steady_clock::now();
    // The background sleep inherits the output too, so ending only the shell would leave the pipe
    // open for 30 seconds. The bound of 3000 ms lies far above the 300 ms limit and far below
    // that.
    ToolResult hanging = runTool({"sh", "-c", "sleep 30 & sleep 30"}, 300);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_TRUE(hanging.timedOut);
    EXPECT_FALSE(hanging.ok());
    EXPECT_LT(ms, 3000);

    // A child that keeps the output open does not hold us after the tool exits.
    t0 = std::chrono::steady_clock::now();
    // The shell exits right after its echo while the sleep holds the output for 5 seconds.
    // Finishing under 2500 ms shows that the run waited neither for the output to close nor for
    // its own 3000 ms limit.
    ToolResult leaves = runTool({"sh", "-c", "sleep 5 & echo done"}, 3000);
    ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_TRUE(leaves.ok());
    EXPECT_LT(ms, 2500);
}

// What the log shows of a run: the command as a shell would need it, then its outcome
// and error output on the same line.
TEST(RunTool, DescribesWhatRanAndWhatBecameOfIt) {
    struct Case {
        std::vector<std::string> argv;
        int timeoutMs;
        std::string described;
    } cases[] = {
        {{"sh", "-c", "echo 'it failed' >&2; echo more >&2; exit 3"},
         kToolTimeoutMs,
         "`sh -c 'echo '\\''it failed'\\'' >&2; echo more >&2; exit 3'` exit status 3: it failed "
         "more"},
        {{"true", "file:///a%20b", "", "x=y"},
         kToolTimeoutMs,
         "`true file:///a%20b '' x=y` exit status 0"},
        {{"sh", "-c", "kill -TERM $$"},
         kToolTimeoutMs,
         "`sh -c 'kill -TERM $$'` was ended by signal 15"},
        {{"sleep", "5"}, 100, "`sleep 5` gave no answer within 100 ms and was killed"},
        {{"murivex-no-such-tool-here", "a b"},
         kToolTimeoutMs,
         "`murivex-no-such-tool-here 'a b'` could not start: " +
             std::string(std::strerror(ENOENT))},
    };
    for (const Case& c : cases) EXPECT_EQ(runTool(c.argv, c.timeoutMs).describe(), c.described);
}

TEST(DesktopCopy, FolderFollowsXdgDataHome) {
    {
        testsupport::EnvGuard data("XDG_DATA_HOME", std::string("/srv/data"));
        EXPECT_EQ(desktopCopyFolder(), "/srv/data/murivex");
    }
    // This guard lives to the end of the test, so both fallbacks below resolve against /home/u.
    testsupport::EnvGuard home("HOME", std::string("/home/u"));
    {
        testsupport::EnvGuard data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(desktopCopyFolder(), "/home/u/.local/share/murivex");
    }
    // A relative XDG_DATA_HOME counts as unset, as the XDG base directory rules ask, and the
    // folder under HOME is used again.
    testsupport::EnvGuard relative("XDG_DATA_HOME", std::string("rel/data"));
    EXPECT_EQ(desktopCopyFolder(), "/home/u/.local/share/murivex");
}

// Follows copies through their life: make() creates one under a new name, commit() keeps the one
// the desktop took and removes the other copies, discard() removes one that was refused.
TEST(DesktopCopy, FreshSafeNamesByContentAndCleanup) {
    TempDir tmp;
    DesktopCopy copy(tmp.file("data dir/murivex"));  // created on demand, nested
    const std::string bmp = tmp.file("bitmap.bmp_mv");
    testsupport::writeFile(bmp, "BM" + std::string(100, 'x'));
    const std::string png = tmp.file("pic.PNG.bmp");  // a PNG behind a BMP name
    // These eight bytes are the PNG signature. The content decides over the name, so this copy
    // must end in .png although the source ends in .bmp.
    testsupport::writeFile(png, std::string("\x89PNG\r\n\x1A\n", 8) + "rest");
    const std::string odd = tmp.file("odd name.XPM");
    testsupport::writeFile(odd, "/* XPM */ not sniffed by magic");

    std::string a = copy.make(bmp);
    std::string b = copy.make(png);
    std::string c = copy.make(odd);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(c.empty());
    EXPECT_NE(a, b);
    for (const auto& p : {a, b, c}) {
        EXPECT_EQ(p.rfind(copy.folder() + "/", 0), 0u) << p;
        // Only the part after the folder is checked, since the folder's own path has a blank in
        // "data dir".
        EXPECT_TRUE(isSafePathText(p.substr(copy.folder().size()))) << p;
    }
    EXPECT_EQ(a.substr(a.size() - 4), ".bmp");
    EXPECT_EQ(b.substr(b.size() - 4), ".png");
    // No signature matches this content, so the extension comes from the source's name, in lower
    // case.
    EXPECT_EQ(c.substr(c.size() - 4), ".xpm");
    EXPECT_EQ(testsupport::readFile(a), testsupport::readFile(bmp));
    EXPECT_EQ(testsupport::readFile(b), testsupport::readFile(png));

    // The original deleted and rewritten (as the converter does) leaves the copy alone.
    struct stat before;
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    // The source is unlinked before it is written again, which gives the new content a file of its
    // own. Writing in place would also change a copy that is a hard link to the source.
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

    // A source that does not exist gives an empty path, not an exception.
    EXPECT_EQ(copy.make(tmp.file("missing.bmp")), "");
}

TEST(DesktopCopy, CopiesWhenAHardLinkIsImpossible) {
    // /dev/shm and /tmp are different file systems here when /dev/shm is a tmpfs.
    struct stat a, b;
    // Hard links cannot cross file systems, so the test needs two different device numbers; with a
    // single file system it would prove nothing and is skipped.
    if (stat("/dev/shm", &a) != 0 || stat(testsupport::TempDir().path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to copy across";
    TempDir tmp;
    // The pid keeps test processes running at the same time from sharing this file.
    std::string src = "/dev/shm/murivex-copy-test-" + std::to_string(getpid());
    testsupport::writeFile(src, "BM across file systems");
    DesktopCopy copy(tmp.file("copies"));
    std::string made = copy.make(src);
    // Removed before the assertions, so that a failing one leaves nothing behind in /dev/shm.
    unlink(src.c_str());
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(testsupport::readFile(made), "BM across file systems");
}

TEST(WallpaperText, FileUriPercentEncodesEveryUnsafeByte) {
    // Slashes, letters, digits and - . _ ~ stay as they are.
    EXPECT_EQ(fileUriFor("/home/u/a-b_c.d~/x.bmp"), "file:///home/u/a-b_c.d~/x.bmp");
    // Encoding goes byte by byte: the é is two bytes in UTF-8 and becomes %C3%A9.
    EXPECT_EQ(fileUriFor("/t/it's \"q\" $HOME\\%\n#?&;é"),
              "file:///t/it%27s%20%22q%22%20%24HOME%5C%25%0A%23%3F%26%3B%C3%A9");
    // These bytes are not valid UTF-8. The round trip shows that a path is treated as plain bytes
    // and not as text.
    std::string bytes = "/x/\xff\x01";
    EXPECT_EQ(wallpapertest::pathFromFileUri(fileUriFor(bytes)), bytes);
}

TEST(WallpaperText, JsonStringLiteralEscapesForTheScript) {
    struct {
        std::string in, out;
    } cases[] = {
        {"file:///a/b.bmp", "\"file:///a/b.bmp\""},
        {"q\"uote\\back'single", "\"q\\\"uote\\\\back'single\""},
        {"nl\ncr\rtab\tbell\x07", "\"nl\\ncr\\rtab\\tbell\\u0007\""},
        {"\xE2\x80\xA8sep\xE2\x80\xA9", "\"\\u2028sep\\u2029\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"</script>", "\"</script>\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonStringLiteral(c.in), c.out) << c.in;
}

}  // namespace
