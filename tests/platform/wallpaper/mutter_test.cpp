// SPDX-License-Identifier: MIT
// Mutter's display state (org.gnome.Mutter.DisplayConfig.GetCurrentState) to the monitors a
// GNOME background covers.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>
#include <ostream>

#include "helpers.h"
#include "platform/wallpaper/mutter.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace murivex {
// A monitor as failures show it: "NAME WxH+X+Y".
inline void PrintTo(const WallpaperMonitor& m, std::ostream* out) {
    *out << m.name << " " << m.width << "x" << m.height << "+" << m.x << "+" << m.y;
}
}  // namespace murivex

using namespace murivex;

namespace {

using State = MutterDisplayState;

// Each state is built by hand, so no bus is needed. It lists the connectors with the size of their
// current mode (0x0 when there is none), then the logical monitors as x, y, scale, transform and
// connector names, then the layout mode. Transforms 1 and 7 swap width and height, 2 does not.
TEST(MutterMonitors, WhereTheStageHasEachLogicalMonitor) {
    // In the fractional case 2880 / 1.75 is 1645.71 and 1800 / 1.75 is 1028.57, so 1646x1029 is
    // wanted; cutting off the fraction would give 1645x1028.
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
        // The vectors compare element by element, so the order of the monitors counts as much as
        // their names and geometry.
        EXPECT_EQ(mutterWallpaperMonitors(c.state), c.want);
    }
}

// The answer as it comes over the bus, from a stand-in Mutter (gjs) on a private bus: the
// current mode among several, a scale and a turn, a monitor that is off, Mutter's
// layout-mode read from its properties; an answer of another shape is refused with why.
TEST(MutterMonitors, ReadFromGetCurrentStateOnTheBus) {
    // `command` is built into the shell, so sh has to run it. It exits with a non-zero status when
    // gjs is not on the PATH, and the test is then skipped, not failed.
    if (testsupport::runProcess({"sh", "-c", "command -v gjs"}, {}, 10000) != 0)
        GTEST_SKIP() << "gjs is not installed (it comes with the desktops suite's GNOME Shell)";
    // GVariant text. Of eDP-1's three modes the first has no is-current, the second has it true
    // and the third has it false, so the value must be read and not just the key's presence. DP-2
    // has only a preferred mode, which does not make it on. Empty dictionaries carry their type
    // because none can be inferred from them.
    const std::string monitors =
        "[(('eDP-1', 'BOE', '0x0a1c', '0'),"
        "  [('1920x1200@60', 1920, 1200, 60.0, 1.0, [1.0, 2.0], @a{sv} {}),"
        "   ('2560x1600@60', 2560, 1600, 60.0, 2.0, [1.0, 2.0], {'is-current': <true>}),"
        "   ('1280x800@60', 1280, 800, 60.0, 1.0, [1.0], {'is-current': <false>})],"
        "  @a{sv} {}),"
        " (('HDMI-1', 'GSM', 'LG', '1'),"
        "  [('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0], {'is-current': <true>,"
        "    'is-preferred': <true>})], {'display-name': <'LG'>}),"
        " (('DP-2', 'DEL', 'U24', '2'), [('1024x768@60', 1024, 768, 60.0, 1.0, [1.0],"
        "   {'is-preferred': <true>})], @a{sv} {})]";
    // DP-2 has a logical monitor here although none of its modes is current, so each expected list
    // below must leave it out. HDMI-1 has transform 1, which turns its 1920x1080 into 1080x1920.
    const std::string logical =
        "[(0, 0, 2.0, uint32 0, true, [('eDP-1', 'BOE', '0x0a1c', '0')], @a{sv} {}),"
        " (1280, 0, 1.0, uint32 1, false, [('HDMI-1', 'GSM', 'LG', '1')], @a{sv} {}),"
        " (2360, 0, 1.0, uint32 0, false, [('DP-2', 'DEL', 'U24', '2')], @a{sv} {})]";
    // Layout mode 2 divides eDP-1's 2560x1600 by its scale of 2 to 1280x800; mode 1, or no mode at
    // all, keeps the full size. `why` is the exact reason wanted along with an empty list, and
    // stays empty when monitors are found.
    const struct Case {
        const char* what;
        std::string state, type;
        std::vector<WallpaperMonitor> want;
        const char* why;
    } cases[] = {
        {"logical layout",
         "(uint32 7, " + monitors + ", " + logical + ", {'layout-mode': <uint32 2>})",
         "",
         {{"eDP-1", 0, 0, 1280, 800}, {"HDMI-1", 1280, 0, 1080, 1920}},
         ""},
        {"physical layout",
         "(uint32 7, " + monitors + ", " + logical + ", {'layout-mode': <uint32 1>})",
         "",
         {{"eDP-1", 0, 0, 2560, 1600}, {"HDMI-1", 1280, 0, 1080, 1920}},
         ""},
        {"no layout-mode: physical",
         "(uint32 7, " + monitors + ", " + logical + ", @a{sv} {})",
         "",
         {{"eDP-1", 0, 0, 2560, 1600}, {"HDMI-1", 1280, 0, 1080, 1920}},
         ""},
        {"nothing on",
         "(uint32 1, @a((ssss)a(siiddada{sv})a{sv}) [], @a(iiduba(ssss)a{sv}) [], @a{sv} {})",
         "",
         {},
         "Mutter tells of no monitor that is on"},
        {"another shape",
         "('monitors',)",
         "(s)",
         {},
         "Mutter's org.gnome.Mutter.DisplayConfig.GetCurrentState answered (s), not the "
         "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}) this program reads"},
    };
    // Qt keeps bus connections by name and hands back the existing one when a name is used again,
    // so each case needs a new name to reach its own bus.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wallpapertest::SessionBus bus;
        ASSERT_TRUE(bus.available());
        std::vector<std::string> argv = {"gjs", FAKE_MUTTER_SCRIPT, c.state};
        // Only the case of another shape passes a signature to the script.
        if (!c.type.empty()) argv.push_back(c.type);
        testsupport::BackgroundProcess mutter(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
        const QDBusConnection connection = QDBusConnection::connectToBus(
            QString::fromStdString(bus.address()), QStringLiteral("mutter-test-%1").arg(n++));
        // The script starts on its own time. Asking for the state before the service name is on
        // the bus would fail for a reason this test is not about.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return connection.interface()
                    ->isServiceRegistered(QStringLiteral("org.gnome.Mutter.DisplayConfig"))
                    .value();
            },
            std::chrono::seconds(10), std::chrono::milliseconds(25)));
        std::string why;
        EXPECT_EQ(mutterMonitors(connection, &why), c.want);
        // Checked for the good answers too: a successful read must leave no reason behind.
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
