// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/wallpaper/run_tool.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::TempDir;

namespace {

TEST(RunTool, PassesEveryArgumentUnchangedWithoutAShell) {
    const std::vector<std::string> args = {
        "it's \"q\"", "$(touch /tmp/murivex-pwned) $HOME", "a\\b", "line\nbreak", "*", "", " sp "};
    std::vector<std::string> argv = {"printf", "%s\\0"};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolResult r = runTool(argv);
    ASSERT_TRUE(r.ok());
    std::string expected;
    for (const auto& a : args) expected += a + '\0';
    EXPECT_EQ(r.out, expected);
    struct stat st;
    EXPECT_NE(stat("/tmp/murivex-pwned", &st), 0);
}

TEST(RunTool, MissingFailingAndHangingToolsAreRefusals) {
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
    ToolResult hanging = runTool({"sh", "-c", "sleep 30 & sleep 30"}, 300);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_TRUE(hanging.timedOut);
    EXPECT_FALSE(hanging.ok());
    EXPECT_LT(ms, 3000);

    // A child that keeps the output open does not hold us after the tool exits.
    t0 = std::chrono::steady_clock::now();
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

}  // namespace
