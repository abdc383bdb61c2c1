// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace murivex {

// The clock seed: the UTC time of day in milliseconds,
// ((hour * 60 + minute) * 60 + second) * 1000 + millisecond.
std::uint32_t timeOfDaySeed();

// An index in [0, count) other than `selected` (-1 for none), drawn uniformly without
// modulo bias. With one entry that is also selected, that entry is picked again.
// count must be at least 1.
std::size_t pickRandomIndex(std::size_t count, long long selected, std::mt19937& engine);

// `n` indexes in [0, count) for n monitors: all different when count >= n; otherwise every
// index once and the rest drawn again. count must be at least 1.
std::vector<std::size_t> pickDistinctIndexes(std::size_t count, std::size_t n,
                                             std::mt19937& engine);

}  // namespace murivex
