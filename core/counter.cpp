// SPDX-License-Identifier: MIT
#include "core/counter.h"

#include "core/language.h"

namespace murivex {

std::string counterText(std::size_t count, long long selection) {
    return translated(QT_TRANSLATE_NOOP("murivex", "всего: %1;  №=%2"))
        .arg(QString::number(count), QString::number(selection + 1))
        .toStdString();
}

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
