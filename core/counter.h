// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace murivex {

// "всего: <count>;  №=<selection + 1>" (selection -1 for none gives 0).
std::string counterText(std::size_t count, long long selection);

}  // namespace murivex
