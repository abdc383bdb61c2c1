// SPDX-License-Identifier: MIT
#include "core/counter.h"

#include "core/language.h"

namespace murivex {

// Both numbers go in through one arg call, so a translation may swap them; selection 4 shows as 5.
std::string counterText(std::size_t count, long long selection) {
    return translated(QT_TRANSLATE_NOOP("murivex", "всего: %1;  №=%2"))
        .arg(QString::number(count), QString::number(selection + 1))
        .toStdString();
}

}  // namespace murivex
