// SPDX-License-Identifier: MIT
#include "platform/system/exec_line.h"

#include <gtest/gtest.h>

using murivex::expandExecFields;
using murivex::parseExecLine;
using Args = std::vector<std::string>;

namespace {

struct Accepted {
    const char* line;
    Args arguments;
};

struct Refused {
    const char* line;
    const char* reasonHas;
};

}  // namespace

// Lines as a desktop entry's Exec line quotes them: what each argument becomes.
TEST(ExecLine, QuotedArgumentsBecomeExactlyTheirText) {
    const Accepted cases[] = {
        {"wal -n -i %f", {"wal", "-n", "-i", "%f"}},
        {"  \tln  -sf %f\t/home/you/lock.jpg  ", {"ln", "-sf", "%f", "/home/you/lock.jpg"}},
        {"\"/opt/my tools/hook\" %f %m", {"/opt/my tools/hook", "%f", "%m"}},
        {"echo \"\"", {"echo", ""}},
        {R"(echo "a \"b\" \`c\` \$d \\e")", {"echo", "a \"b\" `c` $d \\e"}},
        {"echo \"~/x | y; z & (w) > v < u * ? #\"", {"echo", "~/x | y; z & (w) > v < u * ? #"}},
        {"echo \"it's\"", {"echo", "it's"}},
        {"echo 100%% --file=%f", {"echo", "100%%", "--file=%f"}},
        {"echo \"%f\"", {"echo", "%f"}},
    };
    for (const Accepted& c : cases) {
        const murivex::ExecLine parsed = parseExecLine(c.line);
        EXPECT_TRUE(parsed.ok()) << c.line << ": " << parsed.error;
        EXPECT_EQ(parsed.arguments, c.arguments) << c.line;
    }
}

// A line a shell would read otherwise, or that is not well formed, is refused with the
// reason: nothing of it runs.
TEST(ExecLine, MalformedLinesAreRefusedWithTheirReason) {
    const Refused cases[] = {
        {"", "no program"},
        {"   \t ", "no program"},
        {"cp %f ~/.cache/lock.jpg", "\"~\" must be quoted"},
        {"wal -i %f; rm x", "\";\" must be quoted"},
        {"echo $(touch pwned)", "\"$\" must be quoted"},
        {"echo a|b", "\"|\" must be quoted"},
        {"echo 'single'", "\"'\" must be quoted"},
        {"echo a\\ b", "\"\\\" must be quoted"},
        {"echo \"open", "not closed"},
        {"echo \"ends in escape\\", "not closed"},
        {"echo \"a\"b", "quoted whole"},
        {"echo a\"b\"", "quoted whole"},
        {"echo \"a \\n b\"", "only \\\", \\`, \\$ and \\\\"},
        {"echo \"$HOME\"", "\"$\" inside quotes"},
        {"echo \"`id`\"", "\"`\" inside quotes"},
        {"echo %u", "unknown field code %u"},
        {"echo 100%", "lone %"},
    };
    for (const Refused& c : cases) {
        const murivex::ExecLine parsed = parseExecLine(c.line);
        EXPECT_FALSE(parsed.ok()) << c.line;
        EXPECT_TRUE(parsed.arguments.empty()) << c.line;
        EXPECT_NE(parsed.error.find(c.reasonHas), std::string::npos)
            << c.line << ": " << parsed.error;
    }
}

// The values go in whole: a path with spaces, quotes and a command substitution stays one
// argument, %% gives one percent sign and is not read again.
TEST(ExecLine, FieldsExpandToExactlyOneArgumentEach) {
    const std::string path = "/p/a b \"c\" 'd' $(touch pwned) %m.jpg";
    const murivex::ExecLine parsed = parseExecLine("hook %f --monitor=%m 100%%f \"%%m\"");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(expandExecFields(parsed.arguments, path, "*"),
              (Args{"hook", path, "--monitor=*", "100%f", "%m"}));
}
