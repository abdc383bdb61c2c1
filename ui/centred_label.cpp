// SPDX-License-Identifier: MIT
#include "ui/centred_label.h"

namespace murivex {

namespace {
// round(n / 2) with halves to even.
int halfToEven(int n) {
    int q = n / 2;
    if (n % 2 == 0) return q;
    // n = 2q + 1 (or 2q - 1 for negatives): the half lies between q and q +/- 1.
    int other = n > 0 ? q + 1 : q - 1;
    return (q % 2 == 0) ? q : other;
}
}  // namespace

int centredLabelLeft(int panelWidth, int labelWidth) {
    return halfToEven(panelWidth) - halfToEven(labelWidth);
}

}  // namespace murivex
