// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/wallpaper/wallpaper.h"

using namespace murivex;

namespace {

// The largest by area, whatever its shape or place; the first of equals; an area past
// the range of int still compares; nothing for no monitor.
TEST(LargestMonitor, ByAreaTheFirstOfEquals) {
    const WallpaperMonitor wide{"wide", 0, 0, 3840, 1080}, tall{"tall", 3840, 0, 1080, 3840},
        same{"same", 0, 1080, 1080, 3840}, huge{"huge", 0, 0, 60000, 60000},
        small{"small", 0, 0, 800, 600};
    struct Case {
        std::vector<WallpaperMonitor> monitors;
        WallpaperMonitor largest;
    } cases[] = {
        {{}, WallpaperMonitor{}},    {{small}, small},     {{small, wide}, wide},
        {{small, tall, same}, tall}, {{wide, tall}, wide}, {{same, tall}, same},
        {{huge, wide}, huge},        {{wide, huge}, huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitors.size());
        EXPECT_EQ(largestMonitor(c.monitors), c.largest);
    }
}

}  // namespace
