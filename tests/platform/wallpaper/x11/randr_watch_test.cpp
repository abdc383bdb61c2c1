// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "platform/wallpaper/x11/randr_watch.h"
#include "support/xvfb.h"

using namespace murivex;
using testsupport::Xvfb;

namespace {

// Waits up to timeoutMs for the watch to report a change; what takeChanges() said last.
bool changeWithin(RandrWatch& watch, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (watch.changed()) return true;
        pollfd p{watch.fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    return watch.changed();
}

}  // namespace

// Every way the monitors change on an X server is told, once, and nothing else is: a
// monitor made and removed with --setmonitor (which the server sends no event for), the
// screen resized, a property of the root set (no change at all).
TEST(RandrWatch, TellsEachChangeOfTheMonitorsAndNothingElse) {
    Xvfb x("1600x900x24");
    if (!x.available()) GTEST_SKIP() << "Xvfb not available";
    const std::vector<std::string> env = {"DISPLAY=" + x.display()};
    RandrWatch watch(x.display());
    ASSERT_TRUE(watch.watching());
    ASSERT_GE(watch.fd(), 0);
    // A smaller mode to resize the screen to (Xvfb's screen grows no larger than it began).
    ASSERT_EQ(testsupport::runProcess({"xrandr", "--newmode", "1280x720", "74.25", "1280", "1390",
                                       "1430", "1650", "720", "725", "730", "750"},
                                      env, 10000),
              0);
    ASSERT_EQ(testsupport::runProcess({"xrandr", "--addmode", "screen", "1280x720"}, env, 10000),
              0);
    EXPECT_FALSE(changeWithin(watch, 300)) << "a mode added changes no monitor";

    struct Case {
        const char* what;
        std::vector<std::string> command;
        bool change;
        std::size_t monitors;  // as the watch then sees them
    };
    const Case cases[] = {
        {"a monitor made",
         {"xrandr", "--setmonitor", "LEFT", "640/169x720/190+0+0", "screen"},
         true,
         1},
        {"a second monitor",
         {"xrandr", "--setmonitor", "RIGHT", "640/169x720/190+640+0", "none"},
         true,
         2},
        {"the screen resized",
         {"xrandr", "--output", "screen", "--mode", "1280x720", "--fb", "1280x720"},
         true,
         2},
        {"the screen made larger again",
         {"xrandr", "--output", "screen", "--mode", "1600x900", "--fb", "1600x900"},
         true,
         2},
        {"a monitor removed", {"xrandr", "--delmonitor", "RIGHT"}, true, 1},
        {"a property of the root, no monitor",
         {"xprop", "-root", "-f", "MV_TEST", "8s", "-set", "MV_TEST", "x"},
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(testsupport::runProcess(c.command, env, 10000), 0);
        EXPECT_EQ(changeWithin(watch, c.change ? 3000 : 500), c.change);
        EXPECT_EQ(watch.layout().monitors.size(), c.monitors);
        // Told once: the events of one change are all taken at once.
        EXPECT_FALSE(changeWithin(watch, 200));
    }
}

// A display that is not there, and one that goes away, end the watch with a log line,
// never a crash or a busy loop on a dead descriptor.
TEST(RandrWatch, EndsWhenTheServerIsGone) {
    RandrWatch none(":65000");
    EXPECT_FALSE(none.watching());
    EXPECT_EQ(none.fd(), -1);
    EXPECT_FALSE(none.changed());

    auto x = std::make_unique<Xvfb>("640x480x24");
    if (!x->available()) GTEST_SKIP() << "Xvfb not available";
    RandrWatch watch(x->display());
    ASSERT_TRUE(watch.watching());
    x.reset();
    pollfd p{watch.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the end of the connection wakes the waiter";
    EXPECT_FALSE(watch.changed());
    EXPECT_FALSE(watch.watching());
    EXPECT_EQ(watch.fd(), -1);
}
