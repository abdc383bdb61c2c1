// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace murivex {

// "всего: <count>;  №=<selection + 1>" (selection -1 for none gives 0).
std::string counterText(std::size_t count, long long selection);

// Left edge that centres a label of labelWidth on a panel of panelWidth: each half
// rounded to the nearest whole number, halves going to the even neighbour.
int centredLabelLeft(int panelWidth, int labelWidth);

}  // namespace murivex
