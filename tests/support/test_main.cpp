// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <optional>

#include "env_guard.h"

// Every test binary runs with a real QApplication, offscreen unless the test
// environment names another platform (an Xvfb display, for instance).
int main(int argc, char** argv) {
    std::optional<testsupport::EnvGuard> platform;
    if (!std::getenv("QT_QPA_PLATFORM")) platform.emplace("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
