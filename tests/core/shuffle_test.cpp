// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/list_file.h"
#include "core/shuffle.h"

using namespace murivex;

namespace {

PictureList listOf(int count, const std::string& prefix = "/p/") {
    PictureList list;
    for (int i = 0; i < count; ++i) list.append(prefix + std::to_string(i) + ".jpg");
    return list;
}

}  // namespace

// Four monitors over ten entries: no entry twice in a round, the shown one never first
// after a round ends, and the round's end shared between two draws (2 left, 4 wanted).
TEST(Shuffle, MonitorsGetDifferentEntriesAcrossTheRoundsEnd) {
    const PictureList list = listOf(10);
    std::mt19937 engine(7);
    ShuffleSeen seen;
    std::multiset<std::size_t> firstRound;
    long long current = -1;
    for (int draw = 0; draw < 2; ++draw) {
        const std::vector<std::size_t> picks = pickFromRound(list, current, 4, engine, seen);
        ASSERT_EQ(picks.size(), 4u);
        firstRound.insert(picks.begin(), picks.end());
        current = static_cast<long long>(picks.front());
    }
    EXPECT_EQ(std::set<std::size_t>(firstRound.begin(), firstRound.end()).size(), 8u);
    const std::vector<std::size_t> picks = pickFromRound(list, current, 4, engine, seen);
    ASSERT_EQ(picks.size(), 4u);
    EXPECT_EQ(std::set<std::size_t>(picks.begin(), picks.end()).size(), 4u);
    int fromOld = 0;
    for (std::size_t p : picks) {
        EXPECT_NE(static_cast<long long>(p), current);
        if (!firstRound.count(p)) ++fromOld;  // the two the first round had left
    }
    EXPECT_EQ(fromOld, 2);
}

// Edge cases: a list of the shown entry alone gives nothing (the caller picks as without
// the switch); the same bytes listed twice count as one picture; fewer entries than
// monitors repeat in order; a stored round is read back as written, bad lines left out.
TEST(Shuffle, EdgeCases) {
    std::mt19937 engine(1);
    ShuffleSeen seen;
    PictureList one;
    one.append("/p/a.jpg");
    one.append("/p/a.jpg");
    EXPECT_TRUE(pickFromRound(one, 0, 1, engine, seen).empty());

    PictureList twice;
    for (const char* e : {"/p/a.jpg", "/p/b.jpg", "/p/a.jpg"}) twice.append(e);
    seen.clear();
    const std::vector<std::size_t> picks = pickFromRound(twice, -1, 2, engine, seen);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_NE(twice.at(picks[0]), twice.at(picks[1]));

    seen.clear();
    const std::vector<std::size_t> three = pickFromRound(listOf(2), -1, 3, engine, seen);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NE(three[0], three[1]);
    EXPECT_EQ(three[2], three[0]);

    const ShuffleSeen stored = {listEntryHash("/p/a.jpg"), 0xFULL, ~0ULL};
    EXPECT_EQ(parseShuffleFile(shuffleFileBytes(stored)), stored);
    EXPECT_EQ(parseShuffleFile("murivex shuffle 1\n000000000000000f\nzz\n00000000000000ff"),
              ShuffleSeen{0xF});
    EXPECT_TRUE(parseShuffleFile("000000000000000f\n").empty());
}

// A million entries: one pick, with most of the round drawn, stays well under a blink.
TEST(Shuffle, AMillionEntriesPickFast) {
    const PictureList list = listOf(1'000'000, "/home/user/Pictures/wallpapers/2026/photo-");
    ShuffleSeen seen;
    for (std::size_t i = 0; i < 900'000; ++i) seen.insert(listEntryHash(list.at(i)));
    std::mt19937 engine(3);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::size_t> picks = pickFromRound(list, 5, 1, engine, seen);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_GE(picks.front(), 900'000u);
    EXPECT_EQ(seen.size(), 900'001u);
    EXPECT_LT(took, std::chrono::seconds(1))
        << "ms: " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}
