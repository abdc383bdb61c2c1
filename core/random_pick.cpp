// SPDX-License-Identifier: MIT
#include "core/random_pick.h"

#include <chrono>

namespace murivex {

std::uint32_t timeOfDaySeed() {
    using namespace std::chrono;
    auto now = system_clock::now().time_since_epoch();
    auto ms = duration_cast<milliseconds>(now).count() % (24LL * 60 * 60 * 1000);
    return static_cast<std::uint32_t>(ms);
}

std::size_t pickRandomIndex(std::size_t count, long long selected, std::mt19937& engine) {
    if (count == 1) return 0;
    if (selected >= 0 && static_cast<std::size_t>(selected) < count) {
        // Draw from the other count - 1 entries and step over the selected one: the
        // same distribution as redrawing until the pick differs, in one draw.
        std::uniform_int_distribution<std::size_t> dist(0, count - 2);
        std::size_t r = dist(engine);
        return r >= static_cast<std::size_t>(selected) ? r + 1 : r;
    }
    std::uniform_int_distribution<std::size_t> dist(0, count - 1);
    return dist(engine);
}

std::vector<std::size_t> pickDistinctIndexes(std::size_t count, std::size_t n,
                                             std::mt19937& engine) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    std::vector<std::size_t> picks;
    while (picks.size() < n) {
        // A partial shuffle: each round draws without repeats from the whole list.
        for (std::size_t i = 0; i < count && picks.size() < n; ++i) {
            std::uniform_int_distribution<std::size_t> dist(i, count - 1);
            std::swap(all[i], all[dist(engine)]);
            picks.push_back(all[i]);
        }
    }
    return picks;
}

}  // namespace murivex
