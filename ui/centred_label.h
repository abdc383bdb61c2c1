// SPDX-License-Identifier: MIT
#pragma once

namespace murivex {

// Left edge that centres a label of labelWidth on a panel of panelWidth: each half
// rounded to the nearest whole number, halves going to the even neighbour.
int centredLabelLeft(int panelWidth, int labelWidth);

}  // namespace murivex
