// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/history.h"
#include "temp_dir.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class HistoryTest : public ::testing::Test {
  protected:
    TempDir state;
    // Not made yet: the first record makes it.
    std::string folder() const { return state.file("murivex"); }
    std::string file() const { return state.file("murivex/history"); }

    std::vector<std::string> entries(const History& h) const {
        std::vector<std::string> out;
        for (const HistoryRecord& r : h.records()) out.push_back(r.entry);
        return out;
    }
    // Steps and returns the change's first entry shown ("" when there was none).
    std::string step(History& h, int steps) {
        std::string shown;
        h.step(steps, [&](const std::vector<ShownPicture>& change, const ShownPictures&) {
            shown = change.front().entry;
            return true;
        });
        return shown;
    }
};

}  // namespace

// The file as documented: one line a picture, its folder made private; any byte but CR
// and LF in an entry (tabs and spaces too) comes back as it was; the lines of one change
// share their time, and the next change's time is later.
TEST_F(HistoryTest, RecordsAreLinesOfTimeMonitorAndEntry) {
    History h(folder());
    const std::string odd = "/p/a\tb c\x01\xff.jpg";
    ASSERT_TRUE(h.record({{kEveryMonitor, odd}}));
    ASSERT_TRUE(h.record({{0, "/p/left.jpg"}, {1, "/p/right.jpg"}}));
    EXPECT_FALSE(h.record({{kEveryMonitor, "/p/line\nbreak.jpg"}}));
    EXPECT_EQ(testsupport::fileMode(folder()) & 0777, 0700u);

    const std::vector<HistoryRecord> r = h.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].entry, odd);
    EXPECT_EQ(r[0].monitor, kEveryMonitor);
    EXPECT_EQ(r[1].monitor, 0);
    EXPECT_EQ(r[2].monitor, 1);
    EXPECT_EQ(r[1].time, r[2].time);
    EXPECT_LT(r[0].time, r[1].time);
    EXPECT_EQ(readFile(file()), historyLine(r[0]) + historyLine(r[1]) + historyLine(r[2]));
    EXPECT_EQ(historyLine(r[0]), r[0].time + "\t*\t" + odd + "\n");
    EXPECT_EQ(historyLine(r[2]), r[2].time + "\t1\t/p/right.jpg\n");
    EXPECT_EQ(h.current().lines(), (std::vector<std::string>{"/p/left.jpg", "/p/right.jpg"}));
}

// A run killed mid-write leaves a last line without its LF: readers leave it out and the
// next record cuts it off instead of joining it. Lines that are not records are skipped.
TEST_F(HistoryTest, ATornLastLineIsIgnoredAndCutByTheNextRecord) {
    History h(folder());
    ASSERT_TRUE(h.record({{kEveryMonitor, "/p/one.jpg"}}));
    const std::string whole = readFile(file());
    writeFile(file(), whole + "not a record\n" + whole.substr(0, whole.size() - 4));
    EXPECT_EQ(entries(h), std::vector<std::string>{"/p/one.jpg"});
    EXPECT_EQ(h.current().lines(), std::vector<std::string>{"/p/one.jpg"});
    ASSERT_TRUE(h.record({{kEveryMonitor, "/p/two.jpg"}}));
    EXPECT_EQ(entries(h), (std::vector<std::string>{"/p/one.jpg", "/p/two.jpg"}));
    const std::string after = readFile(file());
    EXPECT_EQ(after.substr(0, whole.size() + 13), whole + "not a record\n");
    EXPECT_EQ(after.find("/p/one.j\n"), std::string::npos);
    EXPECT_EQ(after.find("/p/one.j2"), std::string::npos);
}

// 2,500 changes: the file never holds more than kHistoryCompactAt lines, and the newest
// kHistoryKept are there at the end, in order.
TEST_F(HistoryTest, TheBoundKeepsTheNewest) {
    History h(folder());
    for (int i = 0; i < 2500; ++i) ASSERT_TRUE(h.record({{kEveryMonitor, std::to_string(i)}}));
    const std::vector<std::string> e = entries(h);
    ASSERT_GE(e.size(), kHistoryKept);
    ASSERT_LE(e.size(), kHistoryCompactAt);
    for (std::size_t i = 0; i < e.size(); ++i)
        ASSERT_EQ(e[i], std::to_string(2500 - e.size() + i)) << i;
    EXPECT_EQ(h.current().lines(), std::vector<std::string>{"2499"});
}

// Back and forward as a browser's: steps never record, stop at either end, and a new
// change after going back drops the changes stepped over; a step whose showing failed
// does not move. A per-monitor change is shown with what the other monitors had then.
TEST_F(HistoryTest, BackAndForwardAsABrowsersAndANewChangeDropsForward) {
    History h(folder());
    EXPECT_EQ(step(h, -1), "");  // no history yet
    for (const char* e : {"A", "B", "C"}) ASSERT_TRUE(h.record({{kEveryMonitor, e}}));
    EXPECT_EQ(step(h, 1), "");  // at the newest
    EXPECT_EQ(step(h, -1), "B");
    EXPECT_EQ(step(h, -1), "A");
    EXPECT_EQ(step(h, -1), "");  // at the oldest
    EXPECT_EQ(h.current().lines(), std::vector<std::string>{"A"});
    EXPECT_EQ(step(h, 1), "B");
    EXPECT_EQ(entries(h), (std::vector<std::string>{"A", "B", "C"}));  // steps record nothing
    EXPECT_FALSE(h.step(-1, [](auto&, auto&) { return false; }));
    EXPECT_EQ(h.position(), 1u);

    ASSERT_TRUE(h.record({{kEveryMonitor, "D"}}));
    EXPECT_EQ(entries(h), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(h.position(), 0u);
    EXPECT_EQ(step(h, -1), "B");

    ASSERT_TRUE(h.record({{1, "R"}}));  // after B: monitor 1 gets R
    ASSERT_TRUE(h.record({{0, "L"}}));
    ShownPictures then;
    ASSERT_TRUE(h.step(-1, [&](const std::vector<ShownPicture>& change, const ShownPictures& s) {
        EXPECT_EQ(change.size(), 1u);
        EXPECT_EQ(change.front().monitor, 1);
        then = s;
        return true;
    }));
    EXPECT_EQ(then.forMonitors(3), (std::vector<std::string>{"B", "R", "B"}));
    EXPECT_EQ(then.lines(), (std::vector<std::string>{"B", "R"}));
}

// Eight processes at once, each recording 100 changes of its own: 800 whole records, each
// process's in its own order.
TEST_F(HistoryTest, ProcessesAtOnceLoseNoRecord) {
    constexpr int kProcesses = 8, kEach = 100;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            History h(folder());
            bool ok = true;
            const std::string tail(200, 'x');  // a long line: no write is a small one
            for (int i = 0; i < kEach; ++i)
                ok = h.record({{kEveryMonitor,
                                std::to_string(p) + " " + std::to_string(i) + " " + tail}}) &&
                     ok;
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    History h(folder());
    const std::vector<HistoryRecord> r = h.records();
    EXPECT_EQ(r.size(), std::size_t(kProcesses * kEach));
    std::map<int, int> next;
    for (const HistoryRecord& rec : r) {
        int p = -1, i = -1;
        ASSERT_EQ(std::sscanf(rec.entry.c_str(), "%d %d", &p, &i), 2) << rec.entry;
        ASSERT_EQ(rec.entry.size(), std::to_string(p).size() + std::to_string(i).size() + 202);
        EXPECT_EQ(i, next[p]++) << "process " << p;
    }
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_LT(r[i - 1].time, r[i].time);
}

// A step shows its picture outside the lock: a change another run records meanwhile is
// written (not kept waiting), and it is the newest, where the position stays.
TEST_F(HistoryTest, ARecordWhileAStepShowsItsPictureIsKeptAndIsTheNewest) {
    History h(folder());
    for (const char* e : {"A", "B"}) ASSERT_TRUE(h.record({{kEveryMonitor, e}}));
    bool recorded = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(h.step(-1, [&](const std::vector<ShownPicture>& change, const ShownPictures&) {
        EXPECT_EQ(change.front().entry, "A");
        recorded = History(folder()).record({{kEveryMonitor, "X"}});
        return true;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(recorded);
    EXPECT_EQ(entries(h), (std::vector<std::string>{"A", "B", "X"}));
    EXPECT_EQ(h.position(), 0u);
    EXPECT_EQ(h.current().lines(), std::vector<std::string>{"X"});
}
