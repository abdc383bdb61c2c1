#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Every test binary runs with a real QApplication, offscreen unless the test
// environment names another platform (an Xvfb display, for instance).
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
