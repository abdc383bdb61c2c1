// SPDX-License-Identifier: MIT
// Favourites, bans and "Только избранное" through the program's commands, over real
// settings, list and state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/history.h"
#include "core/marks.h"
#include "core/picture_list_model.h"
#include "core/texts.h"
#include "log_capture.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class MarksCommandsTest : public testsupport::AppFixture {
  protected:
    // Gives row `row` the mark through the menu's commands (the row selected first).
    void mark(std::size_t row, EntryMark m) {
        model().setSelection(static_cast<long long>(row));
        if (m == EntryMark::banned)
            commands().setBanned(true);
        else if (m == EntryMark::favourite)
            commands().toggleFavourite();
        model().setSelection(-1);
    }
    EntryMark shownMark(std::size_t row) {
        return static_cast<EntryMark>(
            model().index(static_cast<int>(row), 0).data(kEntryMarkRole).toInt());
    }
    // What every monitor got last: one entry, or one for each monitor.
    std::vector<std::string> lastShown() const {
        if (!wallpaper.monitorList.empty() && !wallpaper.perMonitor.empty())
            return wallpaper.perMonitor.back();
        return {wallpaper.paths.back()};
    }
};

struct Route {
    const char* name;
    const char* ini;       // the [Wallpaper] keys
    std::size_t monitors;  // 0: the desktop tells none apart
    std::function<void(ListCommands&)> pick;
};

}  // namespace

// Every route that picks on its own ("Случайную", --next, -random_and_quit's pick, the
// shuffle's round, a picture for each of three monitors) never gives a banned entry, and
// still gives every other one.
TEST_F(MarksCommandsTest, BannedEntriesAreNeverPicked) {
    const std::vector<Route> routes = {
        {"Случайную", "", 0, [](ListCommands& c) { c.randomPick(); }},
        {"--next", "", 0, [](ListCommands& c) { EXPECT_EQ(c.applyNext(5), kExitChanged); }},
        {"Без повторов", "Shuffle=1\r\n", 0, [](ListCommands& c) { c.randomPick(); }},
        {"--next, Без повторов", "Shuffle=1\r\n", 0,
         [](ListCommands& c) { EXPECT_EQ(c.applyNext(5), kExitChanged); }},
        {"three monitors", "PerMonitor=1\r\n", 3, [](ListCommands& c) { c.randomPick(); }},
        {"three monitors, Без повторов", "PerMonitor=1\r\nShuffle=1\r\n", 3,
         [](ListCommands& c) { c.randomPick(); }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        std::filesystem::remove_all(stateFolder());
        writeFile(ini(), std::string("[Wallpaper]\r\n") + route.ini);
        wallpaper.monitorList.clear();
        for (std::size_t m = 0; m < route.monitors; ++m)
            wallpaper.monitorList.push_back({"M" + std::to_string(m), int(100 * m), 0, 100, 100});
        wallpaper.paths.clear();
        wallpaper.perMonitor.clear();
        make();
        withEntries(7);
        std::uint32_t seed = 0;
        commands().setSeedSource([&] { return seed++; });
        mark(1, EntryMark::banned);
        mark(4, EntryMark::banned);
        mark(5, EntryMark::favourite);  // a favourite is picked like any other with the switch off
        std::multiset<std::string> shown;
        for (int i = 0; i < 30; ++i) {
            route.pick(commands());
            for (const std::string& e : lastShown()) shown.insert(e);
        }
        EXPECT_EQ(shown.count("/p/1.bmp"), 0u);
        EXPECT_EQ(shown.count("/p/4.bmp"), 0u);
        for (const char* allowed : {"/p/0.bmp", "/p/2.bmp", "/p/3.bmp", "/p/5.bmp", "/p/6.bmp"})
            EXPECT_GT(shown.count(allowed), 0u) << allowed;
        EXPECT_TRUE(messenger.shown.empty());
    }
}

// "Только избранное" picks among the favourites alone, stored as its key; off again, the
// others come back. With one favourite, that one comes every time.
TEST_F(MarksCommandsTest, OnlyFavouritesPicksAmongTheFavourites) {
    make();
    withEntries(6);
    std::uint32_t seed = 0;
    commands().setSeedSource([&] { return seed++; });
    mark(2, EntryMark::favourite);
    mark(3, EntryMark::favourite);
    commands().setOnlyFavourites(true);
    EXPECT_TRUE(view.onlyFavourites);
    EXPECT_NE(readFile(ini()).find("OnlyFavourites=1\r\n"), std::string::npos);
    std::set<std::string> shown;
    for (int i = 0; i < 20; ++i) {
        commands().randomPick();
        shown.insert(wallpaper.paths.back());
        // Never the one selected (shown) when another favourite is there.
        if (i > 0) {
            EXPECT_NE(wallpaper.paths[wallpaper.paths.size() - 2], wallpaper.paths.back());
        }
    }
    EXPECT_EQ(shown, (std::set<std::string>{"/p/2.bmp", "/p/3.bmp"}));
    commands().applyEntryAt(0);  // a slideshow step asks mayShow first
    EXPECT_FALSE(commands().mayShow(0));
    EXPECT_TRUE(commands().mayShow(3));

    mark(2, EntryMark::favourite);  // the favourite taken back: one left
    EXPECT_EQ(shownMark(2), EntryMark::none);
    for (int i = 0; i < 3; ++i) {
        commands().randomPick();
        EXPECT_EQ(wallpaper.paths.back(), "/p/3.bmp");
    }
    commands().setOnlyFavourites(false);
    EXPECT_FALSE(view.onlyFavourites);
    shown.clear();
    for (int i = 0; i < 30; ++i) {
        commands().randomPick();
        shown.insert(wallpaper.paths.back());
    }
    EXPECT_EQ(shown.size(), 6u);
}

// Nothing to pick: every entry banned, or no favourite with "Только избранное" on. The
// window says which, and nothing is applied; the commands without the window end with
// status 2 and log the cause.
TEST_F(MarksCommandsTest, NothingToPickSaysWhyAndEndsWithStatusTwo) {
    make();
    withEntries(2);
    mark(0, EntryMark::banned);
    mark(1, EntryMark::banned);
    commands().randomPick();
    EXPECT_EQ(kinds(), std::vector<std::string>{std::string("plain:") + kAllBannedText});
    EXPECT_TRUE(wallpaper.paths.empty());
    testsupport::LogCapture log;
    EXPECT_EQ(commands().applyNext(5), kExitEmptyList);
    const std::vector<std::string> said = log.warnings("murivex.wallpaper");
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& w) {
        return w.find("every one is banned") != std::string::npos;
    })) << log.dump();
    EXPECT_EQ(commands().applyRandom(), kExitEmptyList);

    messenger.shown.clear();
    model().setSelection(1);
    commands().setBanned(false);  // unchecked: the entry may come again
    EXPECT_EQ(shownMark(1), EntryMark::none);
    commands().setOnlyFavourites(true);
    commands().randomPick();
    EXPECT_EQ(kinds(), std::vector<std::string>{std::string("plain:") + kNoFavouritesText});
    EXPECT_TRUE(wallpaper.paths.empty());
    commands().setOnlyFavourites(false);
    commands().randomPick();
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/1.bmp"});
}

// Favourites alone, with the switch off, change no pick: the same seeds draw the same
// entries as with no mark ever set; a ban taken back leaves no trace either.
TEST_F(MarksCommandsTest, MarksThatExcludeNothingChangeNoPick) {
    const auto draws = [this](const std::function<void()>& before) {
        std::filesystem::remove_all(stateFolder());
        wallpaper.paths.clear();
        make();
        withEntries(9);
        before();
        std::uint32_t seed = 100;
        commands().setSeedSource([&] { return seed++; });
        for (int i = 0; i < 25; ++i) commands().randomPick();
        return wallpaper.paths;
    };
    const std::vector<std::string> plain = draws([] {});
    EXPECT_FALSE(std::filesystem::exists(stateFolder() + "/marks"));
    EXPECT_EQ(draws([this] {
                  mark(3, EntryMark::favourite);
                  mark(7, EntryMark::favourite);
              }),
              plain);
    EXPECT_EQ(draws([this] {
                  mark(3, EntryMark::banned);
                  model().setSelection(3);
                  commands().setBanned(false);
                  model().setSelection(-1);
              }),
              plain);
}

// The menu's commands on the selection: the model's mark follows (what the list draws);
// a favourite banned is banned only; unchecking the ban of a favourite leaves it; "--ban"
// and "--favourite" mark what the history says is shown, on a monitor of their own with
// --monitor, and say so when it knows none.
TEST_F(MarksCommandsTest, MarkingTheSelectionAndThePictureShown) {
    make();
    withEntries(3);
    mark(0, EntryMark::favourite);
    EXPECT_EQ(shownMark(0), EntryMark::favourite);
    model().setSelection(0);
    commands().setBanned(false);  // not banned: its favourite mark stays
    EXPECT_EQ(shownMark(0), EntryMark::favourite);
    commands().setBanned(true);
    EXPECT_EQ(shownMark(0), EntryMark::banned);
    commands().toggleFavourite();
    EXPECT_EQ(shownMark(0), EntryMark::favourite);
    EXPECT_EQ(shownMark(1), EntryMark::none);

    EXPECT_EQ(commands().markShown(EntryMark::banned, -1), kExitEmptyList);  // no history
    ASSERT_EQ(commands().applyFile("/p/2.bmp", -1), kExitChanged);
    EXPECT_EQ(commands().markShown(EntryMark::banned, -1), kExitChanged);
    EXPECT_EQ(shownMark(2), EntryMark::banned);
    EXPECT_EQ(commands().markShown(EntryMark::favourite, 0), kExitChanged);  // its monitor 0
    EXPECT_EQ(shownMark(2), EntryMark::favourite);

    History(stateFolder()).record({{0, "/p/left.bmp"}, {1, "/p/1.bmp"}});
    EXPECT_EQ(commands().markShown(EntryMark::banned, 1), kExitChanged);
    EXPECT_EQ(shownMark(1), EntryMark::banned);
    // Monitor 2 got nothing of its own since /p/2.bmp went to every monitor.
    EXPECT_EQ(commands().markShown(EntryMark::banned, 2), kExitChanged);
    EXPECT_EQ(readFile(stateFolder() + "/marks"),
              "murivex marks 1\nF\t/p/0.bmp\nB\t/p/1.bmp\nB\t/p/2.bmp\n");
    std::filesystem::remove(stateFolder() + "/history");
    History(stateFolder()).record({{0, "/p/left.bmp"}});
    EXPECT_EQ(commands().markShown(EntryMark::banned, 1), kExitEmptyList);
    wallpaper.monitorList = {{"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}};
    EXPECT_EQ(commands().markShown(EntryMark::banned, 2), kExitFailed);  // no monitor 2
    EXPECT_EQ(commands().markShown(EntryMark::banned, 0), kExitChanged);
    EXPECT_EQ(readFile(stateFolder() + "/marks"),
              "murivex marks 1\nF\t/p/0.bmp\nB\t/p/1.bmp\nB\t/p/2.bmp\nB\t/p/left.bmp\n");
}

// A mark that cannot be stored is said, and the list shows no mark it does not have.
TEST_F(MarksCommandsTest, AMarkThatCannotBeStoredIsSaid) {
    make();
    withEntries(2);
    std::filesystem::create_directories(stateFolder() + "/marks/x");  // a folder in its place
    model().setSelection(1);
    commands().setBanned(true);
    EXPECT_EQ(kinds(), std::vector<std::string>{"information:" + std::string(kMarkNotStored) +
                                                stateFolder() + "/marks"});
    EXPECT_EQ(shownMark(1), EntryMark::none);
    EXPECT_EQ(commands().markShown(EntryMark::banned, -1), kExitEmptyList);
}

// The marks are kept by the entries' bytes: a rescan of the monitored folders, which
// builds the list again in another order with a new picture, and a new run both keep them.
TEST_F(MarksCommandsTest, MarksSurviveARescanAndANewRun) {
    TempDir folder;
    for (const char* name : {"b.bmp", "c.bmp", "d.bmp"}) writeFile(folder.file(name), "");
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + folder.path() + "\r\n");
    make();
    ASSERT_TRUE(session().startUp());
    ASSERT_EQ(model().size(), 3u);
    const auto rowOf = [this](const std::string& entry) {
        for (std::size_t i = 0; i < model().size(); ++i)
            if (model().entry(i) == entry) return i;
        ADD_FAILURE() << entry << " is not listed";
        return std::size_t(0);
    };
    mark(rowOf(folder.file("c.bmp")), EntryMark::banned);
    mark(rowOf(folder.file("d.bmp")), EntryMark::favourite);

    writeFile(folder.file("a.bmp"), "");
    session().refresh();
    ASSERT_EQ(model().size(), 4u);
    EXPECT_EQ(shownMark(rowOf(folder.file("c.bmp"))), EntryMark::banned);
    EXPECT_EQ(shownMark(rowOf(folder.file("d.bmp"))), EntryMark::favourite);
    EXPECT_EQ(shownMark(rowOf(folder.file("a.bmp"))), EntryMark::none);
    for (int i = 0; i < 20; ++i) {
        commands().randomPick();
        EXPECT_NE(wallpaper.paths.back(), folder.file("c.bmp"));
    }

    make();  // a new run
    ASSERT_TRUE(session().startUp());
    EXPECT_EQ(shownMark(rowOf(folder.file("c.bmp"))), EntryMark::banned);
    EXPECT_EQ(shownMark(rowOf(folder.file("d.bmp"))), EntryMark::favourite);
}

// With a picture for each monitor, --next gives no monitor a picture another one shows
// now while the list has enough; with too few it still shows what it can.
TEST_F(MarksCommandsTest, NextGivesNoMonitorAPictureAnotherShowsNow) {
    writeFile(ini(), "[Wallpaper]\r\nPerMonitor=1\r\n");
    wallpaper.monitorList = {{"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}};
    make();
    withEntries(4);
    std::uint32_t seed = 0;
    commands().setSeedSource([&] { return seed++; });
    ASSERT_EQ(commands().applyNext(5), kExitChanged);
    for (int i = 0; i < 30; ++i) {
        const std::vector<std::string> before = History(stateFolder()).current().forMonitors(2);
        model().setSelection(-1);
        ASSERT_EQ(commands().applyNext(5), kExitChanged);
        const std::vector<std::string>& now = wallpaper.perMonitor.back();
        ASSERT_EQ(now.size(), 2u);
        EXPECT_NE(now[0], now[1]);
        for (const std::string& e : now)
            EXPECT_TRUE(e != before[0] && e != before[1])
                << "run " << i << ": " << e << " was shown on a monitor already";
    }
    make();
    withEntries(3);  // one left over: the monitors get what there is, all different
    ASSERT_EQ(commands().applyNext(5), kExitChanged);
    EXPECT_NE(wallpaper.perMonitor.back()[0], wallpaper.perMonitor.back()[1]);
}

// A million entries with a thousand bans: a pick, which looks every row's mark up, and a
// screenful of rows' marks stay well under a blink; the figures are printed.
TEST_F(MarksCommandsTest, AMillionEntriesWithBansPickFast) {
    make();
    PictureList big;
    for (int i = 0; i < 1'000'000; ++i)
        big.append("/home/user/Pictures/wallpapers/2026/photo-" + std::to_string(i) + ".bmp");
    model().replace(std::move(big));
    std::unordered_map<std::string, EntryMark> bans;
    for (int i = 0; i < 1000; ++i)
        bans["/home/user/Pictures/wallpapers/2026/photo-" + std::to_string(i * 997) + ".bmp"] =
            EntryMark::banned;
    std::filesystem::create_directories(stateFolder());
    writeFile(stateFolder() + "/marks", marksFileBytes(bans));
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    commands().randomPick();
    const auto picked = Clock::now();
    int banned = 0;
    for (int row = 0; row < 60; ++row)
        banned += shownMark(static_cast<std::size_t>(row * 997)) == EntryMark::banned;
    const auto drawn = Clock::now();
    ASSERT_EQ(wallpaper.paths.size(), 1u);
    EXPECT_EQ(banned, 60);
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0;
    };
    std::printf("a pick over 1,000,000 entries with 1,000 bans: %.1f ms; 60 rows' marks: %.3f ms\n",
                ms(picked - start), ms(drawn - picked));
    EXPECT_LT(picked - start, std::chrono::seconds(1));
    EXPECT_LT(drawn - picked, std::chrono::milliseconds(50));
}
