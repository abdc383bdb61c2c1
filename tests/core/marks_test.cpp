// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/marks.h"
#include "core/picture_list.h"
#include "core/shuffle.h"
#include "temp_dir.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class MarksTest : public ::testing::Test {
  protected:
    TempDir state;
    // Not made yet: the first mark makes it.
    std::string folder() const { return state.file("murivex"); }
    std::string file() const { return state.file("murivex/marks"); }
};

}  // namespace

// The file as documented, sorted by entry; any byte but CR and LF comes back as it was; an
// entry has one mark, the last given; none takes it off; a line break is refused.
TEST_F(MarksTest, TheFileHoldsOneMarkAnEntryByItsBytes) {
    EntryMarks m(folder());
    m.refresh();
    EXPECT_TRUE(m.empty());
    const std::string odd = "/p/a\tb c\x01\xff.jpg";
    ASSERT_TRUE(m.set("/p/z.jpg", EntryMark::banned));
    ASSERT_TRUE(m.set(odd, EntryMark::favourite));
    ASSERT_TRUE(m.set("/p/b.jpg", EntryMark::favourite));
    ASSERT_TRUE(m.set("/p/b.jpg", EntryMark::banned));  // a favourite banned: banned only
    EXPECT_EQ(readFile(file()), "murivex marks 1\nF\t" + odd + "\nB\t/p/b.jpg\nB\t/p/z.jpg\n");
    EXPECT_EQ(testsupport::fileMode(folder()) & 0777, 0700u);
    EXPECT_EQ(m.markOf(odd), EntryMark::favourite);
    EXPECT_EQ(m.markOf("/p/b.jpg"), EntryMark::banned);
    EXPECT_EQ(m.markOf("/p/B.jpg"), EntryMark::none);  // bytes, not a folded name
    EXPECT_TRUE(m.anyFavourite());
    EXPECT_TRUE(m.anyBanned());

    ASSERT_TRUE(m.set(odd, EntryMark::none));
    EXPECT_FALSE(m.anyFavourite());
    EXPECT_FALSE(m.set("/p/line\nbreak.jpg", EntryMark::banned));
    EXPECT_FALSE(m.set("/p/cr\r.jpg", EntryMark::banned));
    EXPECT_EQ(readFile(file()), "murivex marks 1\nB\t/p/b.jpg\nB\t/p/z.jpg\n");

    // What a reader makes of a damaged file: the whole lines that are marks.
    EXPECT_EQ(parseMarksFile("murivex marks 1\nF\t/a\nX\t/b\nB/c\nB\t\nF\t/d\r\nB\t/e"),
              (std::unordered_map<std::string, EntryMark>{{"/a", EntryMark::favourite}}));
    EXPECT_TRUE(parseMarksFile("murivex marks 2\nF\t/a\n").empty());
}

// A second run's marks reach the first at its next refresh (as the window sees a
// --ban given without it); two runs marking at once lose none of each other's marks.
TEST_F(MarksTest, RunsShareTheMarks) {
    EntryMarks window(folder());
    window.refresh();
    EntryMarks other(folder());
    ASSERT_TRUE(other.set("/p/a.jpg", EntryMark::banned));
    EXPECT_EQ(window.markOf("/p/a.jpg"), EntryMark::none);
    EXPECT_TRUE(window.refresh());
    EXPECT_EQ(window.markOf("/p/a.jpg"), EntryMark::banned);
    EXPECT_FALSE(window.refresh());  // nothing changed since

    constexpr int kRuns = 6, kEach = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kRuns; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            EntryMarks m(folder());
            bool ok = true;
            for (int i = 0; i < kEach; ++i)
                ok = m.set("/p/" + std::to_string(p) + "-" + std::to_string(i) + ".jpg",
                           i % 2 ? EntryMark::banned : EntryMark::favourite) &&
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
    const auto stored = parseMarksFile(readFile(file()));
    EXPECT_EQ(stored.size(), std::size_t(kRuns * kEach + 1));
    window.refresh();
    for (int p = 0; p < kRuns; ++p)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(window.markOf("/p/" + std::to_string(p) + "-" + std::to_string(i) + ".jpg"),
                      i % 2 ? EntryMark::banned : EntryMark::favourite);
    // No temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"marks", "marks.lock"}));
}

// A marks file that cannot be read is never replaced (its marks would go): the mark is
// refused and the marks in memory stay as they were.
TEST_F(MarksTest, AnUnreadableFileIsKept) {
    EntryMarks m(folder());
    ASSERT_TRUE(m.set("/p/a.jpg", EntryMark::favourite));
    std::filesystem::remove(file());
    std::filesystem::create_directories(file() + "/inside");  // a folder where the file was
    EXPECT_FALSE(m.set("/p/b.jpg", EntryMark::banned));
    EXPECT_TRUE(std::filesystem::is_directory(file() + "/inside"));
    EXPECT_EQ(m.markOf("/p/a.jpg"), EntryMark::favourite);
    EXPECT_EQ(m.markOf("/p/b.jpg"), EntryMark::none);
    EXPECT_FALSE(EntryMarks("").set("/p/a.jpg", EntryMark::banned));
}

// The shuffle's round with a filter: only allowed rows are drawn, each once a round, and a
// round ends when every allowed one was drawn (the others never count).
TEST(ShuffleWithFilter, OnlyAllowedRowsAreDrawnEachOnceARound) {
    PictureList list;
    for (int i = 0; i < 10; ++i) list.append("/p/" + std::to_string(i) + ".jpg");
    const RowFilter even = [](std::size_t row) { return row % 2 == 0; };
    std::mt19937 engine(7);
    ShuffleSeen seen;
    long long current = -1;
    for (int round = 0; round < 3; ++round) {
        std::set<std::size_t> drawn;
        // The first round has all five; later ones begin with the one shown counted in.
        for (int i = 0; i < (round == 0 ? 5 : 4); ++i) {
            const std::vector<std::size_t> p = pickFromRound(list, current, 1, engine, seen, even);
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0] % 2, 0u) << p[0];
            EXPECT_TRUE(drawn.insert(p[0]).second) << "round " << round << ": " << p[0];
            current = static_cast<long long>(p[0]);
        }
    }
    // Only the one shown is allowed: nothing is drawn (the caller picks as without it).
    const RowFilter justOne = [](std::size_t row) { return row == 4; };
    EXPECT_TRUE(pickFromRound(list, 4, 1, engine, seen, justOne).empty());
}
