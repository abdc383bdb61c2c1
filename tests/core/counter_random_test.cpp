// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/counter.h"
#include "core/random_pick.h"

using namespace murivex;

// Checks the counter's text and the random choice of list entries, one at a time or one per
// monitor. The picks draw from engines with fixed seeds, so a failing run can be repeated. The
// single-pick test passes one engine through all its loops, so an added or moved draw changes the
// later picks.
TEST(Counter, Text) {
    EXPECT_EQ(counterText(0, -1), "всего: 0;  №=0");
    // The index counts from zero and is shown plus one: 2 gives 3, and -1 gives 0.
    EXPECT_EQ(counterText(57, 2), "всего: 57;  №=3");
    EXPECT_EQ(counterText(5, 4), "всего: 5;  №=5");
}

TEST(RandomPick, NeverTheSelectedEntryAndEveryOtherComesUp) {
    std::mt19937 engine(12345);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(pickRandomIndex(2, 0, engine), 1u);
        EXPECT_EQ(pickRandomIndex(2, 1, engine), 0u);
    }
    std::set<std::size_t> seen;
    for (int i = 0; i < 2000; ++i) {
        std::size_t r = pickRandomIndex(5, 2, engine);
        ASSERT_LT(r, 5u);
        ASSERT_NE(r, 2u);
        seen.insert(r);
    }
    EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 3, 4}));
    seen.clear();
    // -1 excludes nothing, so index 2 must now come up too.
    for (int i = 0; i < 2000; ++i) seen.insert(pickRandomIndex(5, -1, engine));
    EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 2, 3, 4}));
    // One entry that is selected: it is picked again rather than looping forever.
    EXPECT_EQ(pickRandomIndex(1, 0, engine), 0u);
    EXPECT_EQ(pickRandomIndex(1, -1, engine), 0u);
}

TEST(RandomPick, SeedIsTheTimeOfDayInMilliseconds) {
    std::uint32_t seed = timeOfDaySeed();
    // The bound is 86,400,000, which fits in 32 bits.
    EXPECT_LT(seed, 24u * 60 * 60 * 1000);
}

// One entry per monitor: n different entries when the list has them, every entry when it
// has fewer; over many seeds every entry comes up on every monitor.
TEST(RandomPick, DistinctIndexesForEachMonitor) {
    struct Case {
        std::size_t count, monitors;
    } cases[] = {{1, 2}, {2, 3}, {3, 3}, {2, 2}, {10, 2}, {5, 3}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries, " + std::to_string(c.monitors) +
                     " monitors");
        // One row per monitor, filled across all 400 seeds.
        std::vector<std::vector<bool>> seen(c.monitors, std::vector<bool>(c.count, false));
        for (std::uint32_t seed = 0; seed < 400; ++seed) {
            std::mt19937 engine(seed);
            const std::vector<std::size_t> picks = pickDistinctIndexes(c.count, c.monitors, engine);
            ASSERT_EQ(picks.size(), c.monitors);
            std::set<std::size_t> distinct(picks.begin(), picks.end());
            // For {1, 2} both picks are entry 0, so one distinct index; {5, 3} needs three.
            EXPECT_EQ(distinct.size(), std::min(c.count, c.monitors));
            for (std::size_t m = 0; m < picks.size(); ++m) {
                // Must stop the test here, since the pick indexes the row next.
                ASSERT_LT(picks[m], c.count);
                seen[m][picks[m]] = true;
            }
        }
        for (const auto& monitor : seen)
            EXPECT_EQ(std::count(monitor.begin(), monitor.end(), true), static_cast<long>(c.count));
    }
}
