// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Success when each of red, green and blue of `seen` is within `tolerance` of
// `expected`; the failure names both colours and the tolerance.
testing::AssertionResult colourNear(QColor seen, QColor expected, int tolerance);

// Reads a colour from the screen with `read` until it is near `expected` or `timeout`
// has passed (events processed in between, see waitUntil). The failure names `what`,
// the colour expected and the colour last seen.
testing::AssertionResult waitForColour(
    const std::string& what, const std::function<QColor()>& read, QColor expected, int tolerance,
    std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace testsupport
