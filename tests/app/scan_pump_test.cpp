// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <map>

#include "app_fixture.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class ScanPumpTest : public testsupport::AppFixture {};

}  // namespace

TEST_F(ScanPumpTest, ScanHandsOverToTheWindowWithTheListWholeAtMostOnceAFrame) {
    TempDir pics;
    writeFile(pics.file("a.jpg"), "x");
    for (const char* f : {"sub1", "sub2"}) ASSERT_EQ(mkdir(pics.file(f).c_str(), 0700), 0);
    writeFile(pics.file("sub1/b.jpg"), "x");
    writeFile(pics.file("sub1/c.jpg"), "x");
    writeFile(pics.file("sub2/d.jpg"), "x");
    make();
    settings->writeBool("Monitoring", "Recursive", true);
    const std::string d = pics.path();

    // Rounds come after entries of subfolder listings (each one at once on a screen
    // that refreshes without pause, the later ones spaced out while they take time):
    // the caption names the entry reached, and every entry found before it is already
    // in the list when the events run.
    const std::string s = "Murivex v. 5.5: searching: ";
    const std::map<std::string, std::size_t> foundBefore = {
        {s + d + "/sub1", 1}, {s + d + "/sub1/c.jpg", 3}, {s + d + "/sub1/", 3},
        {s + d + "/sub2", 3}, {s + d + "/sub2/", 4},      {s + d + "/", 4}};
    std::vector<std::pair<std::string, std::size_t>> rounds;
    view.onEvents = [&] { rounds.emplace_back(view.captions.back(), model().size()); };
    logic->scan().scanFolder(d);
    ASSERT_FALSE(rounds.empty());
    EXPECT_EQ(rounds.front().first, s + d + "/sub1");  // the first round comes at once
    for (const auto& [caption, size] : rounds) {
        ASSERT_EQ(foundBefore.count(caption), 1u) << caption;
        EXPECT_EQ(size, foundBefore.at(caption)) << caption;
    }
    // Only round captions reach the view, in scan order, and the plain one at the end.
    ASSERT_EQ(view.captions.size(), rounds.size() + 1);
    EXPECT_EQ(view.captions.back(), "Murivex v. 5.5");
    EXPECT_EQ(model().size(), 4u);

    // A clear started in a round does not stop the scan: it goes on appending.
    view.onEvents = [&] {
        model().clear();
        view.onEvents = nullptr;
    };
    model().clear();
    logic->scan().scanFolder(d);
    EXPECT_EQ(entries(),
              (std::vector<std::string>{d + "/sub1/b.jpg", d + "/sub1/c.jpg", d + "/sub2/d.jpg"}));

    // A scan shorter than one refresh of a slow screen shows no searching caption, only
    // the plain one at the end, and the whole list.
    view.captions.clear();
    view.frame = std::chrono::hours(1);
    const int eventRounds = view.eventRounds;
    model().clear();
    logic->scan().scanFolder(d);
    EXPECT_EQ(view.captions, std::vector<std::string>{"Murivex v. 5.5"});
    EXPECT_EQ(view.eventRounds, eventRounds);
    EXPECT_EQ(model().size(), 4u);
}
