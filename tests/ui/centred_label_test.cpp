// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "ui/centred_label.h"

using namespace murivex;

namespace {

TEST(CentredLabel, HalvesRoundToTheEvenNeighbour) {
    struct Case {
        int panel, label, left;
    };
    // Each half rounds to the nearest whole number, halves to the even neighbour.
    for (Case c : {Case{123, 80, 22}, Case{123, 81, 22}, Case{123, 83, 20}, Case{122, 80, 21},
                   Case{125, 81, 22}, Case{123, 0, 62}}) {
        EXPECT_EQ(centredLabelLeft(c.panel, c.label), c.left) << c.panel << " " << c.label;
    }
}

}  // namespace
