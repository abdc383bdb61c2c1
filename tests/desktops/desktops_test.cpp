// SPDX-License-Identifier: MIT
// The built program against the real desktop shells, each started headless in a
// private session: the unattended run must change what the screen shows, and change
// it again for a second JPEG converted to the same bitmap.bmp_mv path. A shell that
// cannot start is a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QPainter>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "frame.h"
#include "support/colour.h"
#include "support/wait.h"

using desktops::Frame;
using desktops::kFirst;
using desktops::kSecond;
using desktops::waitForPicture;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr const char* kScreen = "1280x720x24";

// The pictures, the program's list and its converted bitmap for one frame.
struct Pictures {
    std::string first, second, bitmap;
    explicit Pictures(const Frame& f)
        : first(f.root() + "/first.jpg"),
          second(f.root() + "/second.jpg"),
          bitmap(f.programDir() + "/bitmap.bmp_mv") {
        desktops::saveJpeg(kFirst, first);
        desktops::saveJpeg(kSecond, second);
        chmod(first.c_str(), 0644);
        chmod(second.c_str(), 0644);
    }
};

// First picture, then the second at the same bitmap path, each seen on the screen.
void firstThenSecond(Frame& f, const std::function<QImage()>& grab, int timeoutMs,
                     const std::vector<std::string>& extra = {}) {
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first, &err, extra), 0) << err;
    EXPECT_TRUE(fileExists(pics.bitmap));
    EXPECT_EQ(waitForPicture(grab, kFirst, timeoutMs), "") << "first picture";
    ASSERT_EQ(f.runProgram(pics.second, &err, extra), 0) << err;
    EXPECT_EQ(waitForPicture(grab, kSecond, timeoutMs), "") << "second picture, same path";
}

// The placement chosen in the program's menu, as its settings file keeps it: the picture
// centred unscaled (480x270 in the middle of 1280x720) on magenta.
const QColor kBackground(255, 0, 255);
void chooseCentredOnMagenta(Frame& f) {
    std::filesystem::create_directories(f.config());
    f.own(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nMode=center\r\nColor=#FF00FF\r\n");
    f.own(f.config() + "/murivex.INI");
}

// Empty when the screen shows the first picture centred on magenta: the picture inside its
// 480x270 box and the colour left and right of it, half-way down (or, with `around` null,
// whatever colour is there, as long as it is not the picture's).
std::string showsCentredOnMagenta(const QImage& screen, const QColor* around = &kBackground) {
    std::string seen = desktops::showsPicture(screen, kFirst);
    if (!seen.empty()) return seen;
    for (int x : {100, 390, 890, 1180}) {
        if (!around) {
            if (testsupport::colourNear(screen.pixelColor(x, 360), kFirst.topLeft, 16) ||
                testsupport::colourNear(screen.pixelColor(x, 360), kFirst.topRight, 16))
                return "at " + std::to_string(x) + ",360: the picture, not centred";
            continue;
        }
        const testing::AssertionResult near =
            testsupport::colourNear(screen.pixelColor(x, 360), *around, 16);
        if (!near) return "at " + std::to_string(x) + ",360: " + near.message();
    }
    // The picture's own edges: its first and last columns.
    for (auto [x, want] : {std::pair{402, kFirst.topLeft}, std::pair{877, kFirst.topRight}}) {
        const testing::AssertionResult near =
            testsupport::colourNear(screen.pixelColor(x, 300), want, 16);
        if (!near) return "at " + std::to_string(x) + ",300: " + near.message();
    }
    return {};
}

// A quarters picture of the given size.
QImage quarters(const desktops::Quarters& q, int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::black);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, q.topLeft);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, q.topRight);
    p.fillRect(0, h / 2, w / 2, h - h / 2, q.bottomLeft);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, q.bottomRight);
    return img;
}

// GNOME Shell covers the top rows of its primary monitor, even out of the overview: its top
// bar (28 rows in 43) and, below it, the banner it shows at start to a session run as root
// ("Logged in as a privileged user", down to row 115 or so). Nothing is checked there.
constexpr int kTopBar = 120;

// Empty when the part `area` of the screen shows a quarters picture inside `box` and
// `around` everywhere else in `area`: the middle of each quarter, the picture just inside
// each of its edges, and the colour just outside them and at the edges of `area`, wherever
// there is room between the two; the first `topInset` rows of `area` are left out. Else
// what was seen.
std::string showsInBoxOn(const QImage& screen, QRect area, QRect box, const desktops::Quarters& q,
                         QColor around, int topInset = 0) {
    if (screen.isNull()) return "no screen image";
    std::ostringstream seen;
    auto check = [&](int x, int y, QColor want, const char* what) {
        const testing::AssertionResult near =
            testsupport::colourNear(screen.pixelColor(x, y), want, 24);
        if (!near) seen << what << " at " << x << "," << y << ": " << near.message() << "; ";
    };
    const int l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
    const int w = box.width(), h = box.height();
    const int top = area.top() + topInset;
    check(l + w / 4, t + h / 4, q.topLeft, "top left");
    check(l + 3 * w / 4, t + h / 4, q.topRight, "top right");
    check(l + w / 4, t + 3 * h / 4, q.bottomLeft, "bottom left");
    check(l + 3 * w / 4, t + 3 * h / 4, q.bottomRight, "bottom right");
    check(l + 4, t + h / 4, q.topLeft, "left edge");
    check(r - 4, t + h / 4, q.topRight, "right edge");
    check(l + w / 4, std::max(t + 4, top + 2), q.topLeft, "top edge");
    check(l + w / 4, b - 4, q.bottomLeft, "bottom edge");
    const int midX = l + w / 4, midY = t + h / 4;
    if (l - area.left() >= 8) {
        check(area.left() + 2, midY, around, "left of it");
        check(l - 4, midY, around, "just left of it");
    }
    if (area.right() - r >= 8) {
        check(area.right() - 2, midY, around, "right of it");
        check(r + 4, midY, around, "just right of it");
    }
    if (t - top >= 8) {
        check(midX, top + 2, around, "above it");
        check(midX, t - 4, around, "just above it");
    }
    if (area.bottom() - b >= 8) {
        check(midX, area.bottom() - 2, around, "below it");
        check(midX, b + 4, around, "just below it");
    }
    return seen.str();
}

// How a picture of a given size lies on a 1280x720 monitor, centred or fitted.
struct BoxCase {
    const char* mode;
    int width, height;  // the picture's
    QRect box;          // where it shows on the monitor
};
const BoxCase kCentredAndFitted[] = {
    {"center", 480, 270, QRect(400, 225, 480, 270)},  // unscaled in the middle
    {"center", 320, 480, QRect(480, 120, 320, 480)},  // the colour on all four sides
    {"fit", 300, 400, QRect(370, 0, 540, 720)},       // bars left and right
    {"fit", 640, 180, QRect(0, 180, 1280, 360)},      // bars above and below
};

// The program run once with that choice; the screen checked until it shows it.
void centredOnMagenta(Frame& f, const std::function<QImage()>& grab, int timeoutMs,
                      const QColor* around = &kBackground) {
    chooseCentredOnMagenta(f);
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first, &err), 0) << err;
    std::string last;
    testsupport::waitUntil(
        [&] {
            last = showsCentredOnMagenta(grab(), around);
            return last.empty();
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(300));
    EXPECT_EQ(last, "") << "centred on magenta";
}

// A desktop shell takes its bus name before it is ready for a wallpaper: xfdesktop still
// writes its own defaults for the monitor it shows, pcmanfm-qt has no desktop window yet,
// and a picture given then is lost (seen in one run in three of the suite). These wait
// until the shell's desktop is on screen.
void waitForXfdesktopBackdrop(Frame& f) {
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return QColor(f.grabX11().pixel(640, 360)) != QColor(Qt::black); },
        std::chrono::seconds(30), std::chrono::milliseconds(300)))
        << "xfdesktop never showed its own backdrop\n"
        << f.log("xfdesktop");
}
void waitForPcmanfmQtDesktop(Frame& f) {
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            std::string ids;
            f.run({"xdotool", "search", "--onlyvisible", "--class", "pcmanfm-qt"}, 10000, &ids);
            return !ids.empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300)))
        << "pcmanfm-qt never showed its desktop window\n"
        << f.log("pcmanfm-qt");
}

// Answers the program's "Information" box (a refusal) on the frame's X display.
void answerInformationBox(Frame& f) {
    f.start({"sh", "-c",
             "until id=$(xdotool search --onlyvisible --name '^Information$' | head -n1) && "
             "[ -n \"$id\" ]; do sleep 0.2; done; xdotool key --window \"$id\" Return"});
}

// ---- X11 desktops under Xvfb ----

// An X server with openbox and nothing that owns the wallpaper: the X11 root.
// The 1280x720 X screen as two RandR monitors side by side, LEFT holding the output.
void splitIntoTwoMonitors(Frame& f) {
    ASSERT_EQ(f.run({"xrandr", "--setmonitor", "LEFT", "640/169x720/190+0+0", "screen"}, 10000), 0);
    ASSERT_EQ(f.run({"xrandr", "--setmonitor", "RIGHT", "640/169x720/190+640+0", "none"}, 10000),
              0);
}

void startOpenbox(Frame& f) {
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    f.start({"openbox"});
}

TEST(Desktops, OpenboxX11Root) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startOpenbox(f));
    firstThenSecond(
        f, [&] { return f.grabX11(); }, 10000);
}

TEST(Desktops, OpenboxX11RootCentredOnTheChosenColour) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startOpenbox(f));
    centredOnMagenta(
        f, [&] { return f.grabX11(); }, 10000);
}

// "Разные картинки на мониторах" on two RandR monitors of the X11 root: the unattended run
// gives each monitor one of the two entries, a different one each.
TEST(Desktops, OpenboxX11RootAPictureForEachMonitor) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startOpenbox(f));
    ASSERT_NO_FATAL_FAILURE(splitIntoTwoMonitors(f));
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nPerMonitor=1\r\n");
    Pictures pics(f);
    std::string err;
    // Two entries in the list.
    ASSERT_EQ(f.runProgram(pics.first + "\r\n" + pics.second, &err), 0) << err;
    EXPECT_TRUE(fileExists(pics.bitmap));
    EXPECT_TRUE(fileExists(f.programDir() + "/bitmap-2.bmp_mv"));
    const QImage screen = f.grabX11();
    ASSERT_FALSE(screen.isNull());
    const QImage left = screen.copy(0, 0, 640, 720), right = screen.copy(640, 0, 640, 720);
    const bool firstLeft = desktops::showsPicture(left, kFirst).empty();
    EXPECT_EQ(desktops::showsPicture(left, firstLeft ? kFirst : kSecond), "");
    EXPECT_EQ(desktops::showsPicture(right, firstLeft ? kSecond : kFirst), "");
}

TEST(Desktops, XfceXfdesktop) {
    Frame f;
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "XFCE");
    f.start({"openbox"});
    f.start({"xfdesktop", "--disable-wm-check"});
    ASSERT_TRUE(f.waitForBusName("org.xfce.xfdesktop", 30000)) << f.log("xfdesktop");
    waitForXfdesktopBackdrop(f);
    firstThenSecond(
        f, [&] { return f.grabX11(); }, 15000);
}

// The choice reaches xfdesktop's own properties and the screen.
TEST(Desktops, XfceXfdesktopCentredOnTheChosenColour) {
    Frame f;
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "XFCE");
    f.start({"openbox"});
    f.start({"xfdesktop", "--disable-wm-check"});
    ASSERT_TRUE(f.waitForBusName("org.xfce.xfdesktop", 30000)) << f.log("xfdesktop");
    waitForXfdesktopBackdrop(f);
    centredOnMagenta(
        f, [&] { return f.grabX11(); }, 15000);
    std::string list;
    ASSERT_EQ(f.run({"xfconf-query", "-c", "xfce4-desktop", "-l"}, 10000, &list), 0) << list;
    int images = 0;
    std::istringstream lines(list);
    for (std::string prop; std::getline(lines, prop);) {
        const std::string suffix = "/last-image";
        // The workspace shown. (xfdesktop adds the other workspaces' properties, with its
        // own defaults, whenever it gets to them, which may be after the run.)
        if (prop.size() <= suffix.size() ||
            prop.compare(prop.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            prop.find("/workspace0/") == std::string::npos)
            continue;
        ++images;
        const std::string base = prop.substr(0, prop.size() - suffix.size());
        std::string style, colour;
        f.run({"xfconf-query", "-c", "xfce4-desktop", "-p", base + "/image-style"}, 10000, &style);
        f.run({"xfconf-query", "-c", "xfce4-desktop", "-p", base + "/rgba1"}, 10000, &colour);
        EXPECT_EQ(style, "1\n") << base;
        EXPECT_EQ(colour,
                  "Value is an array with 4 items:\n\n1.000000\n0.000000\n1.000000\n1.000000\n")
            << base;
    }
    EXPECT_GT(images, 0) << list;
}

// pcmanfm-qt with a new user's profile: no settings of its own, so the wallpaper
// mode is "none" and nothing would be drawn unless the program sets a filling mode.
TEST(Desktops, LxqtPcmanfmQtWithANewProfile) {
    Frame f;
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "LXQt");
    f.start({"openbox"});
    f.start({"pcmanfm-qt", "--desktop", "--profile=lxqt"});
    ASSERT_TRUE(f.waitForBusName("org.pcmanfm.PCManFM", 30000)) << f.log("pcmanfm-qt");
    waitForPcmanfmQtDesktop(f);
    firstThenSecond(
        f, [&] { return f.grabX11(); }, 15000);
}

// A mode the user chose that shows the picture is kept.
TEST(Desktops, LxqtKeepsTheUsersTiledMode) {
    Frame f;
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "LXQt");
    const std::string profile = f.config() + "/pcmanfm-qt/lxqt";
    std::filesystem::create_directories(profile);
    std::filesystem::copy_file("/usr/share/pcmanfm-qt/lxqt/settings.conf",
                               profile + "/settings.conf");
    {
        QSettings s(QString::fromStdString(profile + "/settings.conf"), QSettings::IniFormat);
        s.setValue("Desktop/WallpaperMode", "tile");
    }
    f.start({"openbox"});
    f.start({"pcmanfm-qt", "--desktop", "--profile=lxqt"});
    ASSERT_TRUE(f.waitForBusName("org.pcmanfm.PCManFM", 30000)) << f.log("pcmanfm-qt");
    waitForPcmanfmQtDesktop(f);
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first, &err), 0) << err;
    // Tiled from the top left corner: the picture's top-left quarter is there.
    EXPECT_TRUE(testsupport::waitForColour(
        "the screen's top left corner", [&] { return f.grabX11().pixelColor(60, 40); },
        kFirst.topLeft, 15));
    QSettings s(QString::fromStdString(profile + "/settings.conf"), QSettings::IniFormat);
    EXPECT_EQ(s.value("Desktop/WallpaperMode").toString(), "tile");
}

// With the LXDE profile (mode "crop", kept) and with the default one, whose mode
// "0" shows no picture until the program passes a filling one.
TEST(Desktops, LxdePcmanfm) {
    for (const std::vector<std::string>& profile :
         {std::vector<std::string>{"--profile", "LXDE"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(profile.empty() ? "default profile" : "LXDE profile");
        Frame f;
        ASSERT_TRUE(f.startXvfb(kScreen));
        ASSERT_TRUE(f.startSessionBus());
        f.set("XDG_CURRENT_DESKTOP", "LXDE");
        f.start({"openbox"});
        std::vector<std::string> argv = {"pcmanfm", "--desktop"};
        argv.insert(argv.end(), profile.begin(), profile.end());
        f.start(argv);
        ASSERT_TRUE(f.waitForFile(
            f.runtime() + "/pcmanfm-socket-" + f.get("DISPLAY").replace(0, 1, "-"), 20000))
            << f.log("pcmanfm");
        firstThenSecond(
            f, [&] { return f.grabX11(); }, 15000);
    }
}

// "Разные картинки на мониторах" on LXDE with two RandR monitors: pcmanfm is handed one
// picture of the whole screen, each monitor's picture in its half, in its spanning mode. It
// draws only where GTK sees a monitor, and GTK takes no RandR monitor without an output: the
// left half here. (On two real outputs, kwin's Xwayland, pcmanfm 1.3.2 gives the picture of
// its command line to the first monitor's desktop alone.)
TEST(Desktops, LxdePcmanfmAPictureForEachMonitorSpanned) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startOpenbox(f));
    f.set("XDG_CURRENT_DESKTOP", "LXDE");
    ASSERT_NO_FATAL_FAILURE(splitIntoTwoMonitors(f));
    f.start({"pcmanfm", "--desktop", "--profile", "LXDE"});
    ASSERT_TRUE(f.waitForFile(
        f.runtime() + "/pcmanfm-socket-" + f.get("DISPLAY").replace(0, 1, "-"), 20000))
        << f.log("pcmanfm");
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nPerMonitor=1\r\n");
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first + "\r\n" + pics.second, &err), 0) << err;
    const bool firstLeft =
        desktops::showsPicture(QImage(QString::fromStdString(pics.bitmap), "BMP"), kFirst).empty();
    const desktops::Quarters& left = firstLeft ? kFirst : kSecond;
    const desktops::Quarters& right = firstLeft ? kSecond : kFirst;
    std::string last;
    testsupport::waitUntil(
        [&] {
            last = desktops::showsPicture(f.grabX11().copy(0, 0, 640, 720), left);
            return last.empty();
        },
        std::chrono::seconds(15), std::chrono::milliseconds(300));
    EXPECT_EQ(last, "") << "the left half";
    // What pcmanfm was handed, as it keeps it: the whole screen in its spanning mode, the
    // other picture in the right half.
    const std::string config =
        murivex::readSmallFile(f.config() + "/pcmanfm/LXDE/desktop-items-0.conf");
    const std::size_t at = config.find("\nwallpaper=");
    ASSERT_NE(at, std::string::npos) << config;
    const std::string given = config.substr(at + 11, config.find('\n', at + 1) - at - 11);
    EXPECT_NE(config.find("\nwallpaper_mode=screen\n"), std::string::npos) << config;
    const QImage handed(QString::fromStdString(given), "BMP");
    ASSERT_EQ(handed.size(), QSize(1280, 720)) << given;
    EXPECT_EQ(desktops::showsPicture(handed.copy(0, 0, 640, 720), left), "");
    EXPECT_EQ(desktops::showsPicture(handed.copy(640, 0, 640, 720), right), "");
}

// Without their desktop instance LXQt and LXDE take the path and draw nothing:
// the program must say so rather than report success.
TEST(Desktops, LxqtAndLxdeWithoutTheirDesktopAreRefusals) {
    for (const char* desktop : {"LXQt", "LXDE"}) {
        SCOPED_TRACE(desktop);
        Frame f;
        ASSERT_TRUE(f.startXvfb(kScreen));
        ASSERT_TRUE(f.startSessionBus());
        f.set("XDG_CURRENT_DESKTOP", desktop);
        Pictures pics(f);
        std::string err;
        answerInformationBox(f);
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(f.runProgram(pics.first, &err), 3) << err;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
    }
}

void startPlasma(Frame& f) {
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "KDE");
    f.set("KDE_FULL_SESSION", "true");
    f.set("KDE_SESSION_VERSION", "5");
    f.start({"openbox"});
    f.start({"plasmashell", "--no-respawn"});
    ASSERT_TRUE(f.waitForBusName("org.kde.plasmashell", 60000)) << f.log("plasmashell");
    // The shell answers scripts once its desktops exist.
    const bool ready = testsupport::waitUntil(
        [&] {
            std::string out;
            f.run({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
                   "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
                   "print(desktops().length)"},
                  10000, &out);
            return out.find("'1") != std::string::npos || out.find("'2") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
    ASSERT_TRUE(ready) << f.log("plasmashell");
}

TEST(Desktops, KdePlasmashell) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startPlasma(f));
    firstThenSecond(
        f, [&] { return f.grabX11(); }, 30000);
}

// The choice reaches every desktop's image configuration, as the shell reads it back, and
// the screen.
TEST(Desktops, KdePlasmashellCentredOnTheChosenColour) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startPlasma(f));
    centredOnMagenta(
        f, [&] { return f.grabX11(); }, 30000);
    std::string out;
    f.run({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
           "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
           "var all = desktops(); var s = '';"
           "for (var i = 0; i < all.length; i++) {"
           "  all[i].currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
           "  s += all[i].readConfig('FillMode') + ' ' + all[i].readConfig('Color') + ';'; }"
           "print(s);"},
          10000, &out);
    EXPECT_NE(out.find("6 #FF00FF;"), std::string::npos) << out;
}

// Of the windows whose name matches `pattern` (a regular expression) on the frame's X display,
// the widest, as the X server holds it (under a rootless Xwayland the root window shows
// nothing); a null image when there is none.
QImage grabWindow(Frame& f, const std::string& pattern) {
    std::string ids;
    f.run({"xdotool", "search", "--name", pattern}, 10000, &ids);
    QImage widest;
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);) {
        const std::string shot = f.root() + "/window.png";
        unlink(shot.c_str());
        f.run({"import", "-window", id, shot}, 20000);
        QImage image(QString::fromStdString(shot));
        if (image.width() > widest.width()) widest = image;
    }
    return widest;
}

// kwin_wayland with two virtual 640x720 outputs side by side; with `xwayland`, its Xwayland
// too (its two RandR outputs, XWAYLAND0 and XWAYLAND1, each a monitor), set as DISPLAY.
void startKwinWithTwoOutputs(Frame& f, bool xwayland) {
    // kwin_wayland carries a file capability, which a process here may not be given: a copy
    // has none.
    const std::string kwin = f.root() + "/kwin_wayland";
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
    std::vector<std::string> argv = {kwin,       "--virtual", "--output-count", "2",
                                     "--width",  "640",       "--height",       "720",
                                     "--socket", "wayland-1"};
    const std::string display = f.root() + "/display";
    if (xwayland)
        argv.insert(argv.end(), {"--xwayland", "--exit-with-session",
                                 "sh -c 'echo \"$DISPLAY\" >" + display + "; exec sleep 3600'"});
    f.start(argv);
    ASSERT_TRUE(f.waitForFile(f.runtime() + "/wayland-1", 30000)) << f.log(kwin);
    if (!xwayland) return;
    ASSERT_TRUE(testsupport::waitUntil([&] { return murivex::readSmallFile(display).size() > 2; },
                                       std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << f.log(kwin);
    std::string name = readFile(display);
    name.pop_back();  // the line break
    f.set("DISPLAY", name);
}

// Plasma on two screens: on the Xwayland of kwin_wayland's two virtual outputs, where its
// Qt 5.15 sees a screen for each output and its desktop windows can be read back. (Under
// Xvfb it sees one screen for two RandR monitors, and Xvfb puts both Xinerama screens at the
// same origin.) Ready once Plasma has a desktop on each screen.
void startPlasmaOnTwoScreens(Frame& f) {
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "KDE");
    f.set("KDE_FULL_SESSION", "true");
    f.set("KDE_SESSION_VERSION", "5");
    f.set("QT_QPA_PLATFORM", "xcb");
    ASSERT_NO_FATAL_FAILURE(startKwinWithTwoOutputs(f, true));
    // The services the bus starts for Plasma (its activity manager) need the display too.
    ASSERT_EQ(f.run({"dbus-update-activation-environment", "DISPLAY", "QT_QPA_PLATFORM"}, 10000),
              0);
    f.start({"plasmashell", "--no-respawn"});
    ASSERT_TRUE(f.waitForBusName("org.kde.plasmashell", 60000)) << f.log("plasmashell");
    const bool ready = testsupport::waitUntil(
        [&] {
            std::string out;
            f.run({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
                   "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
                   "var s = ''; var all = desktops();"
                   "for (var i = 0; i < all.length; i++) s += all[i].screen + ';';"
                   "print(s);"},
                  10000, &out);
            return out.find("0;") != std::string::npos && out.find("1;") != std::string::npos;
        },
        std::chrono::seconds(90), std::chrono::milliseconds(500));
    ASSERT_TRUE(ready) << f.log("plasmashell");
}

// "Разные картинки на мониторах" on Plasma with two screens: each screen's desktop gets the
// copy of its own monitor's bitmap, as the shell reads its Image back.
TEST(Desktops, KdePlasmashellOnTwoScreensAPictureForEachScreen) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startPlasmaOnTwoScreens(f));
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nPerMonitor=1\r\n");
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first + "\r\n" + pics.second, &err), 0) << err;
    std::string out;
    f.run({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
           "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
           "var all = desktops(); var s = '';"
           "for (var i = 0; i < all.length; i++) {"
           "  all[i].currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
           "  s += all[i].screen + '=' + all[i].readConfig('Image') + ';'; }"
           "print(s);"},
          10000, &out);
    // Each screen's image: a copy of that monitor's own bitmap.
    const std::string bitmaps[] = {pics.bitmap, f.programDir() + "/bitmap-2.bmp_mv"};
    ASSERT_NE(readFile(bitmaps[0]), readFile(bitmaps[1]));
    for (int screen : {0, 1}) {
        SCOPED_TRACE(screen);
        const std::string key = std::to_string(screen) + "=file://";
        const std::size_t at = out.find(key);
        ASSERT_NE(at, std::string::npos) << out;
        const std::size_t from = at + key.size();
        const std::string path = out.substr(from, out.find(';', from) - from);
        EXPECT_EQ(path.rfind(f.data() + "/murivex/screen-" + std::to_string(screen + 1) + "/", 0),
                  0u)
            << path;
        EXPECT_EQ(readFile(path), readFile(bitmaps[screen])) << path;
    }
    // And each screen's desktop window shows it.
    const bool firstLeft =
        desktops::showsPicture(QImage(QString::fromStdString(bitmaps[0]), "BMP"), kFirst).empty();
    for (auto [x, want] : {std::pair{0, firstLeft ? kFirst : kSecond},
                           std::pair{640, firstLeft ? kSecond : kFirst}}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(waitForPicture(
                      [&] {
                          return grabWindow(
                              f, "^Desktop @ QRect\\(" + std::to_string(x) + ",0 640x720\\)");
                      },
                      want, 30000),
                  "");
    }
}

// "Разные картинки на мониторах" on XFCE with two monitors: xfdesktop on the Xwayland of a
// compositor with two outputs (under Xvfb GTK takes no RandR monitor without an output, so
// xfdesktop sees one). Each monitor's own property holds the copy of its own bitmap, and
// each half of xfdesktop's window shows it.
TEST(Desktops, XfceXfdesktopOnTwoMonitorsAPictureForEachMonitor) {
    Frame f;
    ASSERT_TRUE(f.startSessionBus());
    f.set("XDG_CURRENT_DESKTOP", "XFCE");
    ASSERT_NO_FATAL_FAILURE(startKwinWithTwoOutputs(f, true));
    f.start({"xfdesktop", "--disable-wm-check"});
    ASSERT_TRUE(f.waitForBusName("org.xfce.xfdesktop", 30000)) << f.log("xfdesktop");
    // Ready once it shows its own backdrop on both monitors: xfdesktop 4.18 can crash
    // ("corrupted double-linked list") when a monitor's image changes while it still loads
    // its first.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const QImage window = grabWindow(f, "^Desktop$");
            return window.width() == 1280 && QColor(window.pixel(320, 360)) != QColor(Qt::black) &&
                   QColor(window.pixel(960, 360)) != QColor(Qt::black);
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300)))
        << f.log("xfdesktop");
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nPerMonitor=1\r\n");
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first + "\r\n" + pics.second, &err), 0) << err;
    const std::string bitmaps[] = {pics.bitmap, f.programDir() + "/bitmap-2.bmp_mv"};
    ASSERT_NE(readFile(bitmaps[0]), readFile(bitmaps[1]));
    for (int monitor : {0, 1}) {
        SCOPED_TRACE(monitor);
        std::string path;
        ASSERT_EQ(f.run({"xfconf-query", "-c", "xfce4-desktop", "-p",
                         "/backdrop/screen0/monitorXWAYLAND" + std::to_string(monitor) +
                             "/workspace0/last-image"},
                        10000, &path),
                  0)
            << path;
        path.pop_back();
        EXPECT_EQ(path.rfind(f.data() + "/murivex/monitor-" + std::to_string(monitor + 1) + "/", 0),
                  0u)
            << path;
        EXPECT_EQ(readFile(path), readFile(bitmaps[monitor])) << path;
    }
    // Which picture went left follows the random pick: the first monitor's bitmap tells.
    const bool firstLeft =
        desktops::showsPicture(QImage(QString::fromStdString(bitmaps[0]), "BMP"), kFirst).empty();
    std::string last;
    testsupport::waitUntil(
        [&] {
            const QImage window = grabWindow(f, "^Desktop$");
            if (window.width() != 1280) {
                last = "no 1280-wide desktop window: " + std::to_string(window.width()) + "x" +
                       std::to_string(window.height());
                return false;
            }
            const QImage left = window.copy(0, 0, 640, 720), right = window.copy(640, 0, 640, 720);
            last = desktops::showsPicture(left, firstLeft ? kFirst : kSecond) + " / " +
                   desktops::showsPicture(right, firstLeft ? kSecond : kFirst);
            return last == " / ";
        },
        std::chrono::seconds(15), std::chrono::milliseconds(300));
    EXPECT_EQ(last, " / ") << f.log("xfdesktop");
}

// The screen's colours at a quarter of its width and height from each corner: clear
// of a shelf at an edge and of a box in the middle. Empty for no screen.
std::vector<QColor> quarterPoints(const QImage& s) {
    std::vector<QColor> c;
    if (s.isNull()) return c;
    for (auto [x, y] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}})
        c.push_back(QColor(s.pixel(s.width() * x / 4, s.height() * y / 4)));
    return c;
}

// Enlightenment 0.25 with a new user's "standard" profile, plus its D-Bus module
// when asked for (off in that profile, as in every new one). Ready once it paints
// its own wallpaper; its "ACPI Error" box (no acpid here) is answered whenever it
// comes up.
void startEnlightenment(Frame& f, bool withDbusModule) {
    const std::string profile = f.home() + "/.e/e/config/standard";
    std::filesystem::create_directories(profile);
    for (const auto& e :
         std::filesystem::directory_iterator("/usr/share/enlightenment/data/config/standard"))
        std::filesystem::copy_file(e.path(), profile + "/" + e.path().filename().string());
    if (withDbusModule) {
        std::string config;
        ASSERT_EQ(f.run({"eet", "-d", profile + "/e.cfg", "config"}, 20000, &config), 0) << config;
        const std::string modules = "group \"modules\" list {\n";
        const size_t at = config.find(modules);
        ASSERT_NE(at, std::string::npos) << config.substr(0, 2000);
        config.insert(at + modules.size(),
                      "group \"E_Config_Module\" struct {\n"
                      "value \"name\" string: \"msgbus\";\n"
                      "value \"enabled\" uchar: 1;\n"
                      "}\n");
        writeFile(f.root() + "/e.txt", config);
        std::string out;
        ASSERT_EQ(f.run({"eet", "-e", profile + "/e.cfg", "config", f.root() + "/e.txt", "1"},
                        20000, &out),
                  0)
            << out;
    }
    f.set("XDG_CURRENT_DESKTOP", "Enlightenment");
    f.start({"sh", "-c",
             "while :; do id=$(xdotool search --name '^ACPI Error$' | head -n1); "
             "[ -n \"$id\" ] && xdotool key --window \"$id\" Return; sleep 0.5; done"});
    f.start({"enlightenment_start", "-profile", "standard"});
    ASSERT_TRUE(f.waitForBusName("org.enlightenment.wm.service", 60000))
        << f.log("enlightenment_start");
    // Its start-up log ends with the main loop; the splash then fades into the
    // wallpaper: ready once two looks a second apart agree.
    bool started = false;
    for (int i = 0; i < 200 && !started; ++i) {
        started = murivex::readSmallFile(f.home() + "/.e-log.log").find("MAIN LOOP AT LAST") !=
                  std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(started) << f.log("enlightenment_start");
    std::vector<QColor> last;
    bool steady = false;
    for (int i = 0; i < 30 && !steady; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::vector<QColor> now = quarterPoints(f.grabX11());
        steady = !now.empty() && now == last && now[0] != QColor(Qt::black);
        last = now;
    }
    ASSERT_TRUE(steady) << f.log("enlightenment_start");
}

// With its D-Bus module, Enlightenment takes the picture for every desk.
TEST(Desktops, EnlightenmentThroughItsDbusModule) {
    Frame f;
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    ASSERT_NO_FATAL_FAILURE(startEnlightenment(f, true));
    firstThenSecond(
        f, [&] { return f.grabX11(); }, 20000);
}

// Without it Enlightenment keeps its own wallpaper over the root window: the run is
// a refusal that says what to turn on, and the screen is left as it was.
TEST(Desktops, EnlightenmentWithoutItsDbusModuleIsARefusal) {
    Frame f;
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_TRUE(f.startSessionBus());
    ASSERT_NO_FATAL_FAILURE(startEnlightenment(f, false));
    const std::vector<QColor> before = quarterPoints(f.grabX11());
    Pictures pics(f);
    std::string err;
    answerInformationBox(f);
    EXPECT_EQ(f.runProgram(pics.first, &err), 3) << err;
    EXPECT_NE(err.find("enlightenment: org.enlightenment.wm.Desktop.GetVirtualCount failed"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\"DBus Extension\" module (msgbus)"), std::string::npos) << err;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const QImage after = f.grabX11();
    EXPECT_NE(desktops::showsPicture(after, kFirst), "");
    const std::vector<QColor> now = quarterPoints(after);
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i].name().toStdString(), before[i].name().toStdString()) << "point " << i;
}

void startGnomeFrame(Frame& f) {
    ASSERT_TRUE(f.startSessionBus());
    ASSERT_TRUE(f.startSystemBus());
    f.set("XDG_CURRENT_DESKTOP", "GNOME");
    f.set("XDG_SESSION_DESKTOP", "gnome");
}

// GNOME Shell, once it says it has started. Early in its start GNOME Shell 43 forks the
// input method daemon with a JavaScript callback to run in the child; now and then that
// child stays stuck on a lock another thread of the shell held at the fork, and the shell
// waits for it, answering no one. Such a start never says it has started: it is ended and
// made again.
void startGnomeShell(Frame& f, const std::vector<std::string>& argv) {
    constexpr const char* kStarted = "GNOME Shell started at";
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const size_t from = f.log("gnome-shell").size();
        const pid_t shell = f.start(argv);
        const bool started = testsupport::waitUntil(
            [&] { return f.log("gnome-shell").find(kStarted, from) != std::string::npos; },
            std::chrono::seconds(20), std::chrono::milliseconds(100));
        if (started) {
            ASSERT_TRUE(f.waitForBusName("org.gnome.Shell", 30000)) << f.log("gnome-shell");
            return;
        }
        std::fprintf(stderr, "gnome-shell did not start (attempt %d), started again\n", attempt);
        f.stop(shell);
    }
    FAIL() << "gnome-shell never started:\n" << f.log("gnome-shell");
}

// GNOME Shell on an X server of its own, up and painting its background.
void startGnomeOnX11(Frame& f) {
    ASSERT_TRUE(f.startXvfb(kScreen));
    ASSERT_NO_FATAL_FAILURE(startGnomeFrame(f));
    f.set("XDG_SESSION_TYPE", "x11");
    ASSERT_NO_FATAL_FAILURE(
        startGnomeShell(f, {"gnome-shell", "--x11", "--sm-disable", "--replace"}));
    // Ready once it paints its own background over the black of the bare X server
    // (under load the bus name comes well before the background is watched).
    const bool painted = testsupport::waitUntil(
        [&] {
            QImage s = f.grabX11();
            return !s.isNull() &&
                   QColor(s.pixel(s.width() / 2, s.height() / 2)) != QColor(Qt::black);
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300));
    ASSERT_TRUE(painted) << f.log("gnome-shell");
}

// The GNOME screen: out of the overview it starts in, again before every look (a key
// pressed while the shell is still starting up can be lost).
QImage grabGnomeOnX11(Frame& f) {
    f.run({"xdotool", "key", "Escape"}, 5000);
    return f.grabX11();
}

TEST(Desktops, GnomeShellOnX11) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    firstThenSecond(
        f, [&] { return grabGnomeOnX11(f); }, 30000);
}

// The [Wallpaper] section of the program's settings file, as its menu writes it.
void chooseWallpaperSettings(Frame& f, const std::string& lines) {
    std::filesystem::create_directories(f.config());
    f.own(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\n" + lines);
    f.own(f.config() + "/murivex.INI");
}

// A quarters JPEG of that size in the frame, readable by the frame's user.
std::string quartersJpeg(Frame& f, const desktops::Quarters& q, int w, int h,
                         const std::string& name) {
    const std::string path = f.root() + "/" + name;
    EXPECT_TRUE(quarters(q, w, h).save(QString::fromStdString(path), "JPG", 95));
    chmod(path.c_str(), 0644);
    return path;
}

// Each case of kCentredAndFitted run once, the settings file saying its mode on magenta; the
// screen (the monitors `areas` of it) checked until every monitor shows it so. The pictures
// alternate, so that each case is seen to change the screen.
void centredAndFittedOnMagenta(Frame& f, const std::function<QImage()>& grab,
                               const std::vector<QRect>& areas,
                               const std::vector<std::string>& extra = {}) {
    int n = 0;
    for (const BoxCase& c : kCentredAndFitted) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        chooseWallpaperSettings(f, std::string("Mode=") + c.mode + "\r\nColor=#FF00FF\r\n");
        const desktops::Quarters& q = n % 2 ? kSecond : kFirst;
        const std::string picture =
            quartersJpeg(f, q, c.width, c.height, "case" + std::to_string(n++) + ".jpg");
        std::string err;
        ASSERT_EQ(f.runProgram(picture, &err, extra), 0) << err;
        std::string last;
        testsupport::waitUntil(
            [&] {
                const QImage screen = grab();
                last.clear();
                for (const QRect& a : areas)
                    last += showsInBoxOn(screen, a, c.box.translated(a.topLeft()), q, kBackground,
                                         kTopBar);
                return last.empty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(300));
        EXPECT_EQ(last, "");
    }
}

// Centred and fitted on the chosen colour, as the screen shows it. GNOME Shell 43 draws
// black, not primary-color, around a centred or a scaled picture, whatever the order of
// the keys or the shading: the program gives it the picture already placed on the colour.
TEST(Desktops, GnomeShellOnX11CentredAndFittedOnTheChosenColour) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    centredAndFittedOnMagenta(f, [&] { return grabGnomeOnX11(f); }, {QRect(0, 0, 1280, 720)});
    std::string out;
    f.run({"gsettings", "get", "org.gnome.desktop.background", "primary-color"}, 10000, &out);
    EXPECT_EQ(out, "'#FF00FF'\n");
}

// A WebP, with "Все форматы картинок" off: GNOME gets the bitmap the decoder made of it
// and shows the picture, no refusal.
TEST(Desktops, GnomeShellOnX11ShowsAWebpWithTheFormatsSwitchOff) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    Pictures pics(f);
    const std::string webp = f.root() + "/first.webp";
    ASSERT_EQ(f.run({"cwebp", "-quiet", "-lossless", pics.first, "-o", webp}, 30000), 0);
    chmod(webp.c_str(), 0644);
    std::string err;
    ASSERT_EQ(f.runProgram(webp, &err), 0) << err;
    EXPECT_TRUE(fileExists(pics.bitmap));
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kFirst, 30000), "");
}

// "Светлая и тёмная" on GNOME: a pair named -l and -d gives the shell both variants, and the
// shell shows the light one, then the dark one once color-scheme is prefer-dark, with no
// further run of the program.
TEST(Desktops, GnomeShellOnX11ShowsTheDarkVariantOfAPairInTheDarkStyle) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nLightDark=1\r\n");
    const std::string light = f.root() + "/sky-l.jpg", dark = f.root() + "/sky-d.jpg";
    desktops::saveJpeg(kFirst, light);
    desktops::saveJpeg(kSecond, dark);
    chmod(light.c_str(), 0644);
    chmod(dark.c_str(), 0644);
    ASSERT_EQ(f.run({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "default"},
                    10000),
              0);
    std::string err;
    ASSERT_EQ(f.runProgram(dark, &err), 0) << err;
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kFirst, 30000), "")
        << "the light variant in the light style";
    std::string lightUri, darkUri;
    f.run({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}, 10000, &lightUri);
    f.run({"gsettings", "get", "org.gnome.desktop.background", "picture-uri-dark"}, 10000,
          &darkUri);
    EXPECT_NE(lightUri, darkUri);
    ASSERT_EQ(
        f.run({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "prefer-dark"},
              10000),
        0);
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kSecond, 30000), "")
        << "the dark variant in the dark style";
    ASSERT_EQ(f.run({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "default"},
                    10000),
              0);
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kFirst, 30000), "")
        << "the light variant again";
}

// A timed background XML on GNOME: the shell is given the file and plays it itself, the
// first picture now and the second once its time comes (a few seconds later), with no
// further run of the program.
TEST(Desktops, GnomeShellOnX11PlaysATimedBackgroundItself) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    Pictures pics(f);
    const std::time_t now = std::time(nullptr);
    std::tm start{};
    localtime_r(&now, &start);
    const std::string xml = f.root() + "/day.xml";
    writeFile(xml, "<background><starttime><year>" + std::to_string(start.tm_year + 1900) +
                       "</year><month>" + std::to_string(start.tm_mon + 1) + "</month><day>" +
                       std::to_string(start.tm_mday) + "</day><hour>" +
                       std::to_string(start.tm_hour) + "</hour><minute>" +
                       std::to_string(start.tm_min) + "</minute><second>" +
                       std::to_string(start.tm_sec) +
                       "</second></starttime>\n<static><duration>12</duration><file>" + pics.first +
                       "</file></static>\n<static><duration>3600</duration><file>" + pics.second +
                       "</file></static>\n</background>\n");
    chmod(xml.c_str(), 0644);
    std::string err;
    ASSERT_EQ(f.runProgram(xml, &err), 0) << err;
    std::string uri;
    f.run({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}, 10000, &uri);
    EXPECT_NE(uri.find("/day.xml'"), std::string::npos) << uri;
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kFirst, 10000), "")
        << "the first picture";
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kSecond, 40000), "")
        << "the second picture, at its time";
}

// "Разные картинки на мониторах" on GNOME, which keeps one picture: both pictures composed
// into one of the whole screen, each in its monitor's half, set spanned.
TEST(Desktops, GnomeShellOnX11APictureForEachMonitorComposed) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    ASSERT_NO_FATAL_FAILURE(splitIntoTwoMonitors(f));
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nPerMonitor=1\r\n");
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first + "\r\n" + pics.second, &err), 0) << err;
    std::string last;
    testsupport::waitUntil(
        [&] {
            const QImage screen = grabGnomeOnX11(f);
            if (screen.isNull()) return false;
            const QImage left = screen.copy(0, 0, 640, 720), right = screen.copy(640, 0, 640, 720);
            const bool firstLeft = desktops::showsPicture(left, kFirst).empty();
            last = desktops::showsPicture(left, firstLeft ? kFirst : kSecond) + " / " +
                   desktops::showsPicture(right, firstLeft ? kSecond : kFirst);
            return last == " / ";
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300));
    EXPECT_EQ(last, " / ");
    std::string options;
    f.run({"gsettings", "get", "org.gnome.desktop.background", "picture-options"}, 10000, &options);
    EXPECT_EQ(options, "'spanned'\n");
}

// [Wallpaper] Transition on GNOME: the second change hands the shell a background XML with a
// <transition> from the first picture's copy to the second's, the shell draws frames between
// them (one is seen on the screen) and ends on the second picture.
TEST(Desktops, GnomeShellOnX11FadesThroughTheTransitionXml) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    std::filesystem::create_directories(f.config());
    f.own(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nTransition=4000\r\n");
    f.own(f.config() + "/murivex.INI");
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first, &err), 0) << err;
    EXPECT_EQ(waitForPicture([&] { return grabGnomeOnX11(f); }, kFirst, 30000), "");
    ASSERT_EQ(f.runProgram(pics.second, &err), 0) << err;

    // The top left quarter, neither picture's colour but between them in every channel.
    const QColor a = kFirst.topLeft, b = kSecond.topLeft;
    auto between = [](int x, int p, int q) {
        return x > std::min(p, q) + 20 && x < std::max(p, q) - 20;
    };
    bool seenBetween = false;
    std::string lastSeen;
    testsupport::waitUntil(
        [&] {
            const QImage screen = grabGnomeOnX11(f);
            if (screen.isNull()) return false;
            const QColor c = screen.pixelColor(320, 180);
            if (between(c.red(), a.red(), b.red()) && between(c.green(), a.green(), b.green()) &&
                between(c.blue(), a.blue(), b.blue()))
                seenBetween = true;
            lastSeen = desktops::showsPicture(screen, kSecond);
            return lastSeen.empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    EXPECT_EQ(lastSeen, "") << "second picture";
    EXPECT_TRUE(seenBetween) << "no frame between the two pictures was seen";

    std::string uri;
    f.run({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}, 10000, &uri);
    // 'file:///...' as gsettings prints it: our own folders' names need no unquoting.
    const std::size_t open = uri.find("file://"), close = uri.rfind('\'');
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos && close > open) << uri;
    const std::string xml =
        QUrl::fromEncoded(QByteArray::fromStdString(uri.substr(open, close - open)))
            .toLocalFile()
            .toStdString();
    EXPECT_EQ(xml.substr(xml.size() - 4), ".xml") << uri;
    const std::string text = testsupport::readFile(xml);
    EXPECT_NE(text.find("<transition type=\"overlay\">"), std::string::npos) << xml;
    EXPECT_NE(text.find("<duration>4.000</duration>"), std::string::npos) << text;
}

// The screen of a headless GNOME Shell, through its screenshot service (which
// answers only names on its list, so the helper owns org.gnome.Screenshot first).
QImage grabGnome(Frame& f) {
    const std::string script = f.root() + "/shot.js";
    if (!fileExists(script))
        writeFile(script, R"(const { Gio, GLib } = imports.gi;
const loop = new GLib.MainLoop(null, false);
Gio.bus_own_name(Gio.BusType.SESSION, 'org.gnome.Screenshot', Gio.BusNameOwnerFlags.NONE, null,
  () => {
    Gio.DBus.session.call('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot',
      'org.gnome.Shell.Screenshot', 'Screenshot', new GLib.Variant('(bbs)', [false, false, ARGV[0]]),
      null, Gio.DBusCallFlags.NONE, -1, null, (conn, res) => {
        try { conn.call_finish(res); } catch (e) { printerr(e); }
        loop.quit();
      });
  }, () => loop.quit());
loop.run();
)");
    const std::string shot = f.root() + "/gnome.png";
    unlink(shot.c_str());
    f.run({"gjs", script, shot}, 20000);
    return QImage(QString::fromStdString(shot));
}

// A headless GNOME Shell on Wayland with a virtual monitor of 1280x720 for each of
// `monitors`, no X display anywhere.
void startGnomeOnWayland(Frame& f, int monitors = 1) {
    ASSERT_NO_FATAL_FAILURE(startGnomeFrame(f));
    f.set("XDG_SESSION_TYPE", "wayland");
    f.unset("DISPLAY");
    // Without Xwayland: started for the first X client, it has the shell fork the input
    // method daemon again, in the way described above.
    std::vector<std::string> argv = {"gnome-shell", "--headless", "--no-x11", "--sm-disable"};
    for (int i = 0; i < monitors; ++i) {
        argv.push_back("--virtual-monitor");
        argv.push_back("1280x720");
    }
    ASSERT_NO_FATAL_FAILURE(startGnomeShell(f, argv));
    ASSERT_TRUE(f.waitForFile(f.runtime() + "/wayland-0", 20000)) << f.log("gnome-shell");
    f.set("WAYLAND_DISPLAY", "wayland-0");
}

// The headless shell's screen, out of the overview it starts in (again before every look).
QImage grabGnomeOnWayland(Frame& f) {
    f.run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
           "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
           "OverviewActive", "<false>"},
          5000);
    return grabGnome(f);
}

TEST(Desktops, GnomeShellOnHeadlessWayland) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnWayland(f));
    firstThenSecond(
        f, [&] { return grabGnomeOnWayland(f); }, 30000);
}

// Two virtual monitors side by side and no X display to ask (none, or one that refuses the
// connection): the monitors are Mutter's own. Centred and fitted on the chosen colour on
// each monitor; then "Разные картинки на мониторах", each monitor its own picture, fitted
// on the colour, and the history says which.
TEST(Desktops, GnomeShellOnHeadlessWaylandTwoMonitors) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnWayland(f, 2));
    const auto grab = [&] { return grabGnomeOnWayland(f); };
    const QImage start = grab();
    ASSERT_EQ(start.width(), 2560) << "the two monitors, side by side";
    ASSERT_EQ(start.height(), 720);
    const std::vector<QRect> monitors = {QRect(0, 0, 1280, 720), QRect(1280, 0, 1280, 720)};
    {
        SCOPED_TRACE("one picture, no X display");
        centredAndFittedOnMagenta(f, grab, monitors);
    }

    chooseWallpaperSettings(f, "PerMonitor=1\r\nMode=fit\r\nColor=#FF00FF\r\n");
    const std::string first = quartersJpeg(f, kFirst, 300, 400, "tall-first.jpg");
    const std::string second = quartersJpeg(f, kSecond, 300, 400, "tall-second.jpg");
    const QRect box(370, 0, 540, 720);
    std::string err;
    // DISPLAY names a server that is not there: the connection is refused.
    ASSERT_EQ(f.runProgram(first + "\r\n" + second, &err,
                           {"DISPLAY=:" + std::to_string(9000 + getpid() % 900)}),
              0)
        << err;
    std::string last;
    testsupport::waitUntil(
        [&] {
            const QImage screen = grab();
            const auto on = [&](int i, const desktops::Quarters& q) {
                return showsInBoxOn(screen, monitors[i], box.translated(monitors[i].topLeft()), q,
                                    kBackground, kTopBar);
            };
            const bool firstLeft = on(0, kFirst).empty();
            last =
                on(0, firstLeft ? kFirst : kSecond) + " / " + on(1, firstLeft ? kSecond : kFirst);
            return last == " / ";
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300));
    EXPECT_EQ(last, " / ");
    std::string current;
    EXPECT_EQ(f.run({f.programDir() + "/murivex", "--current"}, 30000, &current), 0);
    EXPECT_NE(current.find(first), std::string::npos) << current;
    EXPECT_NE(current.find(second), std::string::npos) << current;

    // Mutter out of reach as well (the program on a bus of its own, where no shell runs):
    // the monitors cannot be known. One picture goes to both, the run says the wallpaper was
    // changed, the history says one picture for all, and the log says why.
    const std::string lonely = f.root() + "/lonely-bus";
    f.start({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + lonely});
    ASSERT_TRUE(f.waitForFile(lonely, 10000));
    ASSERT_EQ(f.runProgram(first + "\r\n" + second, &err,
                           {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + lonely,
                            "DISPLAY=:" + std::to_string(9000 + getpid() % 900)}),
              0)
        << err;
    EXPECT_NE(err.find("gnome: the monitors cannot be known (cannot connect to the X display :"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Mutter's org.gnome.Mutter.DisplayConfig.GetCurrentState failed: "
                       "org.freedesktop.DBus.Error.ServiceUnknown"),
              std::string::npos)
        << err;
    EXPECT_EQ(f.run({f.programDir() + "/murivex", "--current"}, 30000, &current), 0);
    EXPECT_EQ(std::count(current.begin(), current.end(), '\n'), 1) << current;
    EXPECT_TRUE(current == first + "\n" || current == second + "\n") << current;
}

// ---- wlroots compositors, run as another user (they refuse root) ----

// Starts a headless wlroots compositor; WAYLAND_DISPLAY is set once it listens.
void startWlroots(Frame& f, const std::vector<std::string>& argv, int outputs = 1) {
    f.start(argv, {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                   "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)});
    std::string socket;
    testsupport::waitUntil(
        [&] {
            for (const char* name : {"wayland-0", "wayland-1"})
                if (fileExists(f.runtime() + "/" + name)) socket = name;
            return !socket.empty();
        },
        std::chrono::seconds(20), std::chrono::milliseconds(25));
    ASSERT_FALSE(socket.empty()) << f.log(argv[0]);
    f.set("WAYLAND_DISPLAY", socket);
}

QImage grabWlroots(Frame& f) {
    std::string ppm;
    f.run({"grim", "-t", "ppm", "-"}, 10000, &ppm);
    return QImage::fromData(QByteArray::fromStdString(ppm), "PPM");
}

void startSway(Frame& f) {
    writeFile(f.root() + "/sway.conf",
              "output HEADLESS-1 resolution 1280x720 bg #808080 solid_color\n");
    chmod((f.root() + "/sway.conf").c_str(), 0644);
    f.set("XDG_CURRENT_DESKTOP", "sway");
    startWlroots(f, {"sway", "-c", f.root() + "/sway.conf"});
    std::string sock;
    testsupport::waitUntil(
        [&] {
            for (const std::string& name : testsupport::listFolder(f.runtime()))
                if (name.rfind("sway-ipc.", 0) == 0) sock = f.runtime() + "/" + name;
            return !sock.empty();
        },
        std::chrono::seconds(5), std::chrono::milliseconds(25));
    ASSERT_FALSE(sock.empty()) << f.log("sway");
    f.set("SWAYSOCK", sock);
}

TEST(Desktops, SwayWithSwaybg) {
    Frame f(true);
    ASSERT_NO_FATAL_FAILURE(startSway(f));
    firstThenSecond(
        f, [&] { return grabWlroots(f); }, 10000);
}

TEST(Desktops, SwayCentredOnTheChosenColour) {
    Frame f(true);
    ASSERT_NO_FATAL_FAILURE(startSway(f));
    centredOnMagenta(
        f, [&] { return grabWlroots(f); }, 10000);
}

std::vector<pid_t> swaybgs(Frame& f) {
    std::vector<pid_t> pids;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (murivex::readSmallFile(e.path().string() + "/comm") != "swaybg\n") continue;
        std::string env = murivex::readSmallFile(e.path().string() + "/environ");
        if (env.find("MURIVEX_DESKTOP_FRAME=" + f.root() + '\0') != std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// phoc has no wallpaper of its own: the layer-shell backend's detached swaybg draws
// it, outlives the program, and the next run replaces it.
TEST(Desktops, PhocThroughTheLayerShell) {
    Frame f(true);
    writeFile(f.root() + "/phoc.ini", "[output:HEADLESS-1]\nmode=1280x720\n");
    chmod((f.root() + "/phoc.ini").c_str(), 0644);
    startWlroots(f, {"phoc", "-C", f.root() + "/phoc.ini"});
    Pictures pics(f);
    std::string err;
    ASSERT_EQ(f.runProgram(pics.first, &err), 0) << err;
    EXPECT_EQ(waitForPicture([&] { return grabWlroots(f); }, kFirst, 10000), "");
    std::vector<pid_t> first = swaybgs(f);
    ASSERT_EQ(first.size(), 1u);
    const std::string record = f.runtime() + "/murivex/swaybg.pid";
    EXPECT_EQ(readFile(record).substr(0, readFile(record).find(' ')), std::to_string(first[0]));

    ASSERT_EQ(f.runProgram(pics.second, &err), 0) << err;
    EXPECT_EQ(waitForPicture([&] { return grabWlroots(f); }, kSecond, 10000), "");
    std::vector<pid_t> second = swaybgs(f);
    ASSERT_EQ(second.size(), 1u);  // the first one was ended
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(readFile(record).substr(0, readFile(record).find(' ')), std::to_string(second[0]));
}

// "Разные картинки на мониторах" through the layer shell: phoc with two outputs side by side,
// told apart by wlr-randr; one swaybg shows each output its own picture, and the next run
// replaces it.
TEST(Desktops, PhocThroughTheLayerShellAPictureForEachOutput) {
    Frame f(true);
    writeFile(f.root() + "/phoc.ini",
              "[output:HEADLESS-1]\nmode=640x360\nx=0\ny=0\n"
              "[output:HEADLESS-2]\nmode=640x360\nx=640\ny=0\n");
    chmod((f.root() + "/phoc.ini").c_str(), 0644);
    ASSERT_NO_FATAL_FAILURE(startWlroots(f, {"phoc", "-C", f.root() + "/phoc.ini"}, 2));
    std::filesystem::create_directories(f.config());
    writeFile(f.config() + "/murivex.INI", "[Wallpaper]\r\nPerMonitor=1\r\n");
    f.own(f.config() + "/murivex.INI");
    Pictures pics(f);
    const std::string bitmaps[] = {pics.bitmap, f.programDir() + "/bitmap-2.bmp_mv"};
    std::vector<pid_t> before;
    for (int run : {1, 2}) {
        SCOPED_TRACE(run);
        std::string err;
        ASSERT_EQ(f.runProgram(pics.first + "\r\n" + pics.second, &err), 0) << err;
        const bool firstLeft =
            desktops::showsPicture(QImage(QString::fromStdString(bitmaps[0]), "BMP"), kFirst)
                .empty();
        std::string last;
        testsupport::waitUntil(
            [&] {
                const QImage screen = grabWlroots(f);
                if (screen.width() != 1280) {
                    last = "no 1280-wide screen";
                    return false;
                }
                last = desktops::showsPicture(screen.copy(0, 0, 640, 360),
                                              firstLeft ? kFirst : kSecond) +
                       " / " +
                       desktops::showsPicture(screen.copy(640, 0, 640, 360),
                                              firstLeft ? kSecond : kFirst);
                return last == " / ";
            },
            std::chrono::seconds(10), std::chrono::milliseconds(300));
        EXPECT_EQ(last, " / ");
        // One swaybg, an output each.
        const std::vector<pid_t> now = swaybgs(f);
        ASSERT_EQ(now.size(), 1u);
        if (!before.empty()) {
            EXPECT_NE(now[0], before[0]);
        }
        before = now;
        std::string cmdline =
            murivex::readSmallFile("/proc/" + std::to_string(now[0]) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        for (int output : {1, 2}) {
            const std::string group = "-o HEADLESS-" + std::to_string(output) + " -i " + f.data() +
                                      "/murivex/output-" + std::to_string(output) + "/";
            EXPECT_NE(cmdline.find(group), std::string::npos) << cmdline;
        }
    }
}

// weston has no layer shell: swaybg ends at once, and the run is a refusal. (The
// program's windows go to an X server, as to XWayland, so that the test can answer
// the refusal's box.)
TEST(Desktops, WestonWithoutLayerShellIsARefusal) {
    Frame f(true);
    ASSERT_TRUE(f.startXvfb(kScreen));
    f.start({"weston", "--backend=headless-backend.so", "--width=1280", "--height=720",
             "--use-pixman", "--socket=wayland-1"});
    ASSERT_TRUE(f.waitForFile(f.runtime() + "/wayland-1", 20000)) << f.log("weston");
    f.set("WAYLAND_DISPLAY", "wayland-1");
    Pictures pics(f);
    std::string err;
    answerInformationBox(f);
    EXPECT_EQ(f.runProgram(pics.first, &err, {"QT_QPA_PLATFORM=xcb"}), 3) << err;
    EXPECT_TRUE(swaybgs(f).empty());
    EXPECT_FALSE(fileExists(f.runtime() + "/murivex/swaybg.pid"));
}

// ---- Every picture format, converted to the bitmap the desktop is given ----

struct FormatCase {
    const char* extension;
    // Makes the picture at {out} from the lossless PNG at {png} ({svg} for the drawing).
    std::vector<std::string> make;
    // Decodes {in} to a PNG at {ref} with the format's own reference decoder.
    std::vector<std::string> reference;
    // Largest difference of a colour channel allowed between the bitmap the program
    // made and the reference decoder's picture (0: the same pixels).
    int tolerance;
};

// Every format, each encoded losslessly where the format can be, so the program's
// decoder and the reference decoder must agree pixel for pixel.
const FormatCase kFormats[] = {
    {"png", {"cp", "{png}", "{out}"}, {"cp", "{in}", "{ref}"}, 0},
    {"webp",
     {"cwebp", "-quiet", "-lossless", "{png}", "-o", "{out}"},
     {"dwebp", "-quiet", "{in}", "-o", "{ref}"},
     0},
    {"gif", {"convert", "{png}", "{out}"}, {"convert", "{in}[0]", "{ref}"}, 0},
    {"tiff", {"convert", "{png}", "-compress", "lzw", "{out}"}, {"convert", "{in}", "{ref}"}, 0},
    {"avif", {"avifenc", "--lossless", "{png}", "{out}"}, {"avifdec", "{in}", "{ref}"}, 0},
    // HEVC's lossless mode still goes through YCbCr here, and heif-convert writes
    // 16 bits a channel: its picture, brought to 8 bits, may round one step apart.
    {"heic",
     {"heif-enc", "--lossless", "{png}", "-o", "{out}"},
     {"heif-convert", "{in}", "{ref}"},
     1},
    {"jxl", {"cjxl", "{png}", "{out}", "-d", "0"}, {"djxl", "{in}", "{ref}"}, 0},
    // Drawn at the screen's size; the edges between the quarters are where two
    // renderers may round differently, so one step of a channel is allowed.
    {"svg",
     {"cp", "{svg}", "{out}"},
     {"rsvg-convert", "-w", "1280", "-h", "720", "{in}", "-o", "{ref}"},
     1},
};

std::vector<std::string> filled(std::vector<std::string> argv,
                                const std::map<std::string, std::string>& values) {
    for (std::string& a : argv)
        for (const auto& [key, value] : values)
            for (std::size_t at; (at = a.find(key)) != std::string::npos;)
                a.replace(at, key.size(), value);
    return argv;
}

// The largest channel difference between two pictures of the same size, or a text
// saying why they cannot be compared.
std::string compareWithReference(const QImage& ours, const QImage& reference, int tolerance) {
    if (ours.isNull() || reference.isNull()) return "a picture could not be read";
    if (ours.size() != reference.size())
        return "size " + std::to_string(ours.width()) + "x" + std::to_string(ours.height()) +
               ", the reference " + std::to_string(reference.width()) + "x" +
               std::to_string(reference.height());
    const QImage a = ours.convertToFormat(QImage::Format_RGB888);
    // Transparency composed on black, as the program does.
    QImage b(reference.size(), QImage::Format_RGB888);
    b.fill(Qt::black);
    QPainter(&b).drawImage(0, 0, reference);
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 3; ++i) {
            const int d = std::abs(int(p[i]) - int(q[i]));
            if (d > worst) worst = d, wx = i / 3, wy = y;
        }
    }
    if (worst <= tolerance) return "";
    return "differs by " + std::to_string(worst) + " at " + std::to_string(wx) + "," +
           std::to_string(wy);
}

// Each format in turn, the quarters' colours changing every time: the screen must show
// it, and the bitmap the desktop was given must hold the reference decoder's pixels.
void showEveryFormat(Frame& f, const std::function<QImage()>& grab, int timeoutMs) {
    writeFile(f.config() + "/murivex.INI", "[Monitoring]\r\nAllFormats=1\r\n");
    const std::string png = f.root() + "/source.png", svg = f.root() + "/source.svg";
    int i = 0;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.extension);
        const desktops::Quarters& q = i++ % 2 ? kSecond : kFirst;
        ASSERT_TRUE(quarters(q, 640, 360).save(QString::fromStdString(png), "PNG"));
        writeFile(
            svg,
            "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='90' "
            "viewBox='0 0 160 90'>" +
                [&] {
                    std::string rects;
                    const QColor colours[] = {q.topLeft, q.topRight, q.bottomLeft, q.bottomRight};
                    for (int k = 0; k < 4; ++k)
                        rects += "<rect x='" + std::to_string(k % 2 * 80) + "' y='" +
                                 std::to_string(k / 2 * 45) + "' width='80' height='45' fill='" +
                                 colours[k].name().toStdString() + "'/>";
                    return rects;
                }() +
                "</svg>");
        const std::string picture = f.root() + "/picture-" + std::to_string(i) + "." + c.extension;
        const std::string ref = f.root() + "/reference-" + std::to_string(i) + ".png";
        std::string out;
        ASSERT_EQ(f.run(filled(c.make, {{"{png}", png}, {"{svg}", svg}, {"{out}", picture}}), 60000,
                        &out),
                  0)
            << out;
        chmod(picture.c_str(), 0644);
        ASSERT_EQ(f.run(filled(c.reference, {{"{in}", picture}, {"{ref}", ref}}), 60000, &out), 0)
            << out;

        ASSERT_EQ(f.runProgram(picture, &out), 0) << out;
        EXPECT_EQ(waitForPicture(grab, q, timeoutMs), "");
        EXPECT_EQ(compareWithReference(
                      QImage(QString::fromStdString(f.programDir() + "/bitmap.bmp_mv"), "BMP"),
                      QImage(QString::fromStdString(ref)), c.tolerance),
                  "");
    }
}

TEST(DesktopFormats, EveryFormatOnTheX11Root) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startOpenbox(f));
    showEveryFormat(
        f, [&] { return f.grabX11(); }, 10000);
}

TEST(DesktopFormats, EveryFormatThroughGnomeShell) {
    Frame f;
    ASSERT_NO_FATAL_FAILURE(startGnomeOnX11(f));
    showEveryFormat(
        f, [&] { return grabGnomeOnX11(f); }, 30000);
}

}  // namespace
