// SPDX-License-Identifier: MIT
#include "colour.h"

#include <cstdlib>

#include "wait.h"

namespace testsupport {
namespace {

bool near(QColor a, QColor b, int tolerance) {
    // The limit is inclusive and applies to each channel separately: 250 against 255 passes with
    // tolerance 5 and fails with 4. Alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

testing::AssertionResult colourNear(QColor seen, QColor expected, int tolerance) {
    if (near(seen, expected, tolerance)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "seen " << seen.name().toStdString() << ", expected "
                                       << expected.name().toStdString() << " within " << tolerance;
}

testing::AssertionResult waitForColour(const std::string& what, const std::function<QColor()>& read,
                                       QColor expected, int tolerance,
                                       std::chrono::milliseconds timeout) {
    // A default QColor is invalid, which is how the failure text knows to say "nothing" when the
    // last look gave no colour.
    QColor seen;
    int looks = 0;
    const bool ok = waitUntil(
        [&] {
            // seen and looks live outside the lambda so that the failure can report the last
            // colour and the number of looks, which helps tell a wrong colour from a slow screen.
            seen = read();
            ++looks;
            return near(seen, expected, tolerance);
        },
        timeout);
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << what << ": expected " << expected.name().toStdString() << " within " << tolerance
           << ", last seen " << (seen.isValid() ? seen.name().toStdString() : "nothing")
           << " after " << timeout.count() << " ms (" << looks << " looks)";
}

}  // namespace testsupport
