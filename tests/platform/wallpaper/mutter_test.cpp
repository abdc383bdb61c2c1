// SPDX-License-Identifier: MIT
// Mutter's display state (org.gnome.Mutter.DisplayConfig.GetCurrentState) to the monitors a
// GNOME background covers.
#include <gtest/gtest.h>

#include "platform/wallpaper/mutter.h"

using namespace murivex;

namespace {

using State = MutterDisplayState;

TEST(MutterMonitors, WhereTheStageHasEachLogicalMonitor) {
    const struct Case {
        const char* what;
        State state;
        std::vector<WallpaperMonitor> want;
    } cases[] = {
        {"two side by side, physical layout",
         {{{"Meta-0", 1280, 720}, {"Meta-1", 1280, 720}},
          {{0, 0, 1, 0, {"Meta-0"}}, {1280, 0, 1, 0, {"Meta-1"}}},
          State::kPhysicalLayout},
         {{"Meta-0", 0, 0, 1280, 720}, {"Meta-1", 1280, 0, 1280, 720}}},
        {"Mutter's order kept, the second above the first",
         {{{"DP-1", 1920, 1080}, {"HDMI-1", 1920, 1080}},
          {{0, 1080, 1, 0, {"DP-1"}}, {0, 0, 1, 0, {"HDMI-1"}}},
          State::kPhysicalLayout},
         {{"DP-1", 0, 1080, 1920, 1080}, {"HDMI-1", 0, 0, 1920, 1080}}},
        {"scale 2 in the logical layout: half the mode",
         {{{"eDP-1", 2560, 1600}, {"DP-1", 1920, 1080}},
          {{0, 0, 2, 0, {"eDP-1"}}, {1280, 0, 1, 0, {"DP-1"}}},
          State::kLogicalLayout},
         {{"eDP-1", 0, 0, 1280, 800}, {"DP-1", 1280, 0, 1920, 1080}}},
        {"a fractional scale rounds as Mutter does",
         {{{"eDP-1", 2880, 1800}}, {{0, 0, 1.75, 0, {"eDP-1"}}}, State::kLogicalLayout},
         {{"eDP-1", 0, 0, 1646, 1029}}},
        {"scale 2 in the physical layout: the mode as it is",
         {{{"eDP-1", 2560, 1600}}, {{0, 0, 2, 0, {"eDP-1"}}}, State::kPhysicalLayout},
         {{"eDP-1", 0, 0, 2560, 1600}}},
        {"turned a quarter, and flipped and turned: the sides swap; turned half: they stay",
         {{{"DP-1", 1920, 1080}, {"DP-2", 1920, 1080}, {"DP-3", 1920, 1080}},
          {{0, 0, 1, 1, {"DP-1"}}, {1080, 0, 1, 7, {"DP-2"}}, {2160, 0, 1, 2, {"DP-3"}}},
          State::kPhysicalLayout},
         {{"DP-1", 0, 0, 1080, 1920},
          {"DP-2", 1080, 0, 1080, 1920},
          {"DP-3", 2160, 0, 1920, 1080}}},
        {"mirrored: one monitor, named by its first connector that is on",
         {{{"DP-1", 0, 0}, {"HDMI-1", 1920, 1080}, {"DP-2", 1920, 1080}},
          {{0, 0, 1, 0, {"DP-1", "HDMI-1", "DP-2"}}},
          State::kPhysicalLayout},
         {{"DP-1", 0, 0, 1920, 1080}}},
        {"a logical monitor of connectors with no current mode, or unknown ones, is left out",
         {{{"DP-1", 0, 0}, {"DP-2", 1024, 768}},
          {{0, 0, 1, 0, {"DP-1"}}, {0, 0, 1, 0, {"VGA-9"}}, {0, 0, 1, 0, {"DP-2"}}},
          State::kPhysicalLayout},
         {{"DP-2", 0, 0, 1024, 768}}},
        {"nothing on", {{}, {}, State::kLogicalLayout}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mutterWallpaperMonitors(c.state), c.want);
    }
}

}  // namespace
