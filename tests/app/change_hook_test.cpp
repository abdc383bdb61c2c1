// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QtGlobal>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app_fixture.h"
#include "core/change_hook.h"
#include "wait.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using namespace std::chrono_literals;

namespace {

// The log lines of murivex.wallpaper, from every thread.
std::mutex logMutex;
std::vector<std::string> logLines;

void keepLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (!context.category || std::string(context.category) != "murivex.wallpaper") return;
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(text.toStdString());
}

bool logHas(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& l : logLines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Hooks as real programs: a script that writes the number of its arguments and each on a
// line of its own to its first argument's file (through a rename, so the file is whole
// once it is there), and one that writes its process id and then hangs.
class ChangeHookTest : public testsupport::AppFixture {
  protected:
    TempDir hooks;
    std::string recorder = hooks.file("record");
    std::string hanger = hooks.file("hang");
    std::string cwd;
    QtMessageHandler previous = nullptr;

    void SetUp() override {
        writeFile(recorder,
                  "#!/bin/sh\nout=$1; shift\nprintf '%s\\n' \"$#\" \"$@\" > \"$out.part\" && "
                  "mv \"$out.part\" \"$out\"\n");
        writeFile(hanger, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 60\n");
        ::chmod(recorder.c_str(), 0755);
        ::chmod(hanger.c_str(), 0755);
        // A hook starts in our folder: a $(touch pwned) a shell ran would leave it here.
        cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(hooks.path());
        {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.clear();
        }
        previous = qInstallMessageHandler(keepLog);
    }
    void TearDown() override {
        qInstallMessageHandler(previous);
        std::filesystem::current_path(cwd);
    }

    void setHook(const std::string& line) {
        writeFile(ini(), line.empty() ? "" : "[Wallpaper]\r\nOnChange=" + line + "\r\n");
    }
    // What the recorder was given, once it wrote it.
    std::string recorded(const std::string& out) {
        testsupport::waitUntil([&] { return ::access(out.c_str(), F_OK) == 0; }, 5s);
        return ::access(out.c_str(), F_OK) == 0 ? readFile(out) : "(the hook did not run)";
    }
};

}  // namespace

// The hook gets the entry exactly, as one argument, whatever its name holds; no shell
// ever reads it. A picture for each monitor runs it once for each with its index.
TEST_F(ChangeHookTest, TheHookReceivesExactlyTheEntryAndTheMonitor) {
    const std::string out = hooks.file("out");
    setHook(recorder + " " + out + " %f %m 100%%");
    make();
    const std::string odd = "/p/a b \"c\" 'd' $(touch pwned) `touch pwned` %m.bmp";
    ASSERT_EQ(commands().applyFile(odd, -1), kExitChanged);
    EXPECT_EQ(recorded(out), "3\n" + odd + "\n*\n100%\n");
    EXPECT_FALSE(std::filesystem::exists(hooks.file("pwned")));

    std::filesystem::remove(out);
    writeFile(ini(),
              "[Wallpaper]\r\nPerMonitor=1\r\nOnChange=" + recorder + " " + out + "%m %f\r\n");
    wallpaper.monitorList = {{"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}};
    make();
    ASSERT_EQ(commands().applyFile("/p/second one.bmp", 1), kExitChanged);
    EXPECT_EQ(recorded(out + "1"), "1\n/p/second one.bmp\n");
    EXPECT_FALSE(std::filesystem::exists(out + "0"));  // monitor 0 kept its picture
}

// With OnChange unset or empty, nothing runs.
TEST_F(ChangeHookTest, WithNoHookNothingRuns) {
    for (const std::string ini : {"", "[Wallpaper]\r\nOnChange=\r\n"}) {
        writeFile(this->ini(), ini);
        make();
        ASSERT_EQ(commands().applyFile("/p/x.bmp", -1), kExitChanged);
    }
    // A hook that did run is seen by then (it starts before the change returns).
    setHook(recorder + " " + hooks.file("seen") + " %f");
    make();
    ASSERT_EQ(commands().applyFile("/p/x.bmp", -1), kExitChanged);
    EXPECT_EQ(recorded(hooks.file("seen")), "1\n/p/x.bmp\n");
    EXPECT_FALSE(logHas("OnChange"));  // an empty line is not refused: it is unset
}

// A hook that hangs delays the change by nothing measurable, and is logged once it runs
// past the limit (not here: the limit is 30 s); one that cannot start, a line that is
// refused and a hook that fails are logged with their cause, and the change succeeds.
TEST_F(ChangeHookTest, AFailingOrHangingHookIsLoggedAndNeverDelaysOrFailsTheChange) {
    const std::string pidFile = hooks.file("pid");
    setHook(hanger + " " + pidFile);
    make();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(commands().applyFile("/p/x.bmp", -1), kExitChanged);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 500ms);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::filesystem::exists(pidFile) && !readFile(pidFile).empty(); }, 5s));
    const pid_t hung = static_cast<pid_t>(std::stoi(readFile(pidFile)));
    EXPECT_EQ(::getsid(hung), hung);  // its own session: it outlives us
    EXPECT_EQ(::kill(hung, 0), 0);    // still running after the change returned
    ::kill(hung, SIGKILL);
    // Reaped by its watcher, which says how it ended.
    EXPECT_TRUE(testsupport::waitUntil([&] { return logHas("was ended by signal 9"); }, 5s));

    const struct {
        std::string line, logged;
    } cases[] = {
        {"/no/such/hook %f", "the OnChange hook /no/such/hook cannot start: No such file"},
        {"cp %f ~/.cache/lock.jpg", "is not run: \"~\" must be quoted"},
        {"false %f", "the OnChange hook false exited with status 1"},
    };
    for (const auto& c : cases) {
        setHook(c.line);
        make();
        EXPECT_EQ(commands().applyFile("/p/x.bmp", -1), kExitChanged) << c.line;
        EXPECT_TRUE(testsupport::waitUntil([&] { return logHas(c.logged); }, 5s)) << c.line;
    }
}

// A step back through the history is a change and runs the hook; a placement chosen,
// which shows the same picture again, is none.
TEST_F(ChangeHookTest, AStepBackRunsTheHookAPlacementChosenDoesNot) {
    const std::string out = hooks.file("out");
    setHook(recorder + " " + out + " %f");
    make();
    ASSERT_EQ(commands().applyFile("/p/first.bmp", -1), kExitChanged);
    ASSERT_EQ(recorded(out), "1\n/p/first.bmp\n");
    std::filesystem::remove(out);
    ASSERT_EQ(commands().applyFile("/p/second.bmp", -1), kExitChanged);
    ASSERT_EQ(recorded(out), "1\n/p/second.bmp\n");
    std::filesystem::remove(out);
    commands().historyBack();
    EXPECT_EQ(recorded(out), "1\n/p/first.bmp\n");

    std::filesystem::remove(out);
    commands().choosePlacementMode(PlacementMode::Fit);
    ASSERT_EQ(wallpaper.paths.size(), 4u);  // shown again
    std::this_thread::sleep_for(300ms);     // a hook started would have written by now
    EXPECT_FALSE(std::filesystem::exists(out));
}
