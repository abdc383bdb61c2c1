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

}  // namespace murivex
