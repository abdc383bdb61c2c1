// SPDX-License-Identifier: MIT
// The backends that hand a desktop a path, against the real tools where they run
// here (gsettings, xfconf-query, sway) and against the exact contract where they do
// not (Plasma's D-Bus call, pcmanfm's command line).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "helpers.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/enlightenment.h"
#include "platform/wallpaper/kde.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"
#include "platform/wallpaper/transition_xml.h"
#include "support/colour.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb.h"

using namespace murivex;
using testsupport::EnvGuard;
using testsupport::TempDir;

namespace {

// Every byte a shell or a desktop might stumble over, in the data folder's name.
const std::string kNastyFolder = "it's \"q\" $HOME `id` \\ back\nline";

// The 640x240 X screen on $DISPLAY as two RandR monitors side by side, LEFT holding the
// output.
void splitIntoTwoMonitors() {
    // Each geometry is width in pixels/millimetres x height in pixels/millimetres + x + y, so
    // 320/85x240/64+320+0 is 320x240 pixels starting at x 320. "none" makes RIGHT a monitor
    // without an output. An ASSERT leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(testsupport::runProcess(
                  {"xrandr", "--setmonitor", "LEFT", "320/85x240/64+0+0", "screen"}, {}, 10000),
              0);
    ASSERT_EQ(testsupport::runProcess(
                  {"xrandr", "--setmonitor", "RIGHT", "320/85x240/64+320+0", "none"}, {}, 10000),
              0);
}

// The path of the one file in the folder. An empty folder and one with two or more files both give
// an empty string, so a check against this result also tells that no older copy was left and no
// second one made.
std::string onlyCopy(const std::string& folder) {
    auto names = testsupport::listFolder(folder);
    return names.size() == 1 ? folder + "/" + names[0] : std::string();
}

// Writes an 8x8 red bitmap and returns its path. Calls with the same name write the same path
// again, so tests that need two sources at once pass different names.
std::string smallBmp(const TempDir& tmp, const std::string& name = "bitmap.bmp_mv") {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    std::string path = tmp.file(name);
    wallpapertest::saveBmp(img, path);
    return path;
}

// Runs the real gsettings with its keyfile backend, which stores its values below XDG_CONFIG_HOME,
// here in tmp, so the settings of the user running the tests are not touched. Googletest builds a
// new fixture for each test, hence each starts from the schema defaults. tmp is declared first
// because the guards after it take paths from it.
class GsettingsTest : public ::testing::Test {
  protected:
    TempDir tmp;
    EnvGuard backend{"GSETTINGS_BACKEND", std::string("keyfile")};
    EnvGuard config{"XDG_CONFIG_HOME", tmp.file("config")};
    EnvGuard data{"XDG_DATA_HOME", tmp.file(kNastyFolder)};

    // Asks gsettings in a process of its own, so what is read is what was stored and not a value
    // the backend remembers. The output is GVariant text, with quotes and escapes, and is parsed
    // back to the plain string. A failed command marks the test as failed but does not stop it.
    std::string get(const char* schema, const char* key) {
        ToolResult r = runTool({"gsettings", "get", schema, key});
        EXPECT_TRUE(r.ok()) << r.err;
        return wallpapertest::parseGVariantString(r.out);
    }
};

TEST_F(GsettingsTest, GnomeGetsTheCopyAsFileUriForLightAndDark) {
    std::string source = smallBmp(tmp);
    GsettingsWallpaperBackend gnome(GsettingsDesktop::Gnome);
    // The default folder is XDG_DATA_HOME with /murivex added, so the awkward folder name is part
    // of each path handed over in this test.
    EXPECT_EQ(gnome.desktopCopy().folder(), tmp.file(kNastyFolder) + "/murivex");
    ASSERT_TRUE(gnome.setWallpaper(source));
    std::string first = onlyCopy(gnome.desktopCopy().folder());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(get("org.gnome.desktop.background", "picture-uri"), fileUriFor(first));
    // Decodes the stored URI independently of fileUriFor(). The check above alone would pass even
    // if fileUriFor() encoded the path wrongly, as both sides would carry the same mistake.
    EXPECT_EQ(wallpapertest::pathFromFileUri(get("org.gnome.desktop.background", "picture-uri")),
              first);
    EXPECT_EQ(get("org.gnome.desktop.background", "picture-uri-dark"), fileUriFor(first));
    EXPECT_EQ(testsupport::readFile(first), testsupport::readFile(source));

    // The same source again gets a new name (so the desktop reloads); the old copy goes.
    ASSERT_TRUE(gnome.setWallpaper(source));
    std::string second = onlyCopy(gnome.desktopCopy().folder());
    // onlyCopy() gives an empty string while the first copy still lies beside the second, so this
    // is also the check that the old one was removed.
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(get("org.gnome.desktop.background", "picture-uri"), fileUriFor(second));
}

TEST_F(GsettingsTest, CinnamonAndMate) {
    std::string source = smallBmp(tmp);
    GsettingsWallpaperBackend cinnamon(GsettingsDesktop::Cinnamon);
    ASSERT_TRUE(cinnamon.setWallpaper(source));  // its schema has no dark key
    std::string copy = onlyCopy(cinnamon.desktopCopy().folder());
    EXPECT_EQ(get("org.cinnamon.desktop.background", "picture-uri"), fileUriFor(copy));

    GsettingsWallpaperBackend mate(GsettingsDesktop::Mate);
    ASSERT_TRUE(mate.setWallpaper(source));
    copy = onlyCopy(mate.desktopCopy().folder());
    // Checked before the comparison: with no copy, or with several, onlyCopy() is empty and would
    // be compared as if it were a path.
    ASSERT_FALSE(copy.empty());
    // The plain path, quotes, $, backslash and newline of the folder included.
    EXPECT_EQ(get("org.mate.background", "picture-filename"), copy);
}

// With a transition each desktop is given a background XML fading from the copy it shows
// to the new one; both copies stay while it may fade, nothing older does, and a change
// without a transition leaves the one copy it gives. The first change, with no copy of ours
// shown, is a cut.
TEST_F(GsettingsTest, ATransitionIsABackgroundXmlFromTheShownCopyToTheNew) {
    struct Case {
        GsettingsDesktop desktop;
        const char* schema;
        const char* key;
        // Whether the key holds a file URI, as for GNOME and Cinnamon, or a plain path, as for
        // MATE; shown() decodes accordingly.
        bool uri;
    } cases[] = {
        {GsettingsDesktop::Gnome, "org.gnome.desktop.background", "picture-uri", true},
        {GsettingsDesktop::Cinnamon, "org.cinnamon.desktop.background", "picture-uri", true},
        {GsettingsDesktop::Mate, "org.mate.background", "picture-filename", false}};
    const std::string source = smallBmp(tmp);
    for (const Case& c : cases) {
        GsettingsWallpaperBackend backend(c.desktop);
        const std::string folder = backend.desktopCopy().folder();
        // Each desktop starts with no copy of ours. A file left by the case before would make
        // onlyCopy() return an empty string and the first change would no longer be a plain cut.
        std::filesystem::remove_all(folder);
        auto shown = [&] {
            const std::string value = get(c.schema, c.key);
            return c.uri ? wallpapertest::pathFromFileUri(value) : value;
        };
        // Milliseconds: 1500 comes out in the XML as a duration of 1.500 seconds.
        backend.setTransition(1500);
        ASSERT_TRUE(backend.setWallpaper(source)) << c.schema;
        const std::string first = onlyCopy(folder);
        ASSERT_FALSE(first.empty()) << c.schema;
        EXPECT_EQ(shown(), first) << c.schema;

        std::string previousXml;
        std::string from = first;
        // Two rounds, because they start differently. The first fades from the plain copy of the
        // cut; the second fades from the target of the XML made before, which the backend has to
        // recognise as the picture now shown. After each round the target becomes the next "from".
        for (int change = 0; change < 2; ++change) {
            ASSERT_TRUE(backend.setWallpaper(source)) << c.schema;
            const std::string xml = shown();
            EXPECT_EQ(xml.rfind(folder + "/wallpaper-fade-", 0), 0u) << xml;
            const std::string text = testsupport::readFile(xml);
            const std::string to = transitionXmlTarget(text);
            // The paths are expected in the XML as they stand. That holds because the awkward
            // folder name has quotes, a dollar sign, a backslash and a newline but no & or <,
            // which would have to be escaped; the TransitionXml test covers those.
            EXPECT_NE(text.find("<transition type=\"overlay\">\n    <duration>1.500</duration>\n"
                                "    <from>" +
                                from + "</from>\n    <to>" + to + "</to>"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("<starttime>"), std::string::npos);
            std::vector<std::string> want = {fileNameOf(from), fileNameOf(to), fileNameOf(xml)};
            std::sort(want.begin(), want.end());
            // The exact contents of the folder: the two copies and the XML in use. In the second
            // round this also shows that the first copy and the first XML are gone.
            EXPECT_EQ(testsupport::listFolder(folder), want) << c.schema;
            EXPECT_EQ(testsupport::readFile(to), testsupport::readFile(source));
            // The name has to differ as well: a key set to the value it already holds is no change
            // to a desktop watching it.
            EXPECT_NE(xml, previousXml);
            previousXml = xml;
            from = to;
        }
        backend.setTransition(0);
        // The change without a transition has to clean up after the fade: both of its copies and
        // its XML go, and the key holds a picture again.
        ASSERT_TRUE(backend.setWallpaper(source)) << c.schema;
        const std::string last = onlyCopy(folder);
        ASSERT_FALSE(last.empty()) << "left behind: " << testsupport::listFolder(folder).size();
        EXPECT_EQ(shown(), last) << c.schema;
    }
}

TEST(TransitionXml, PathsComeBackAsTheyWereAndTextAnXmlCannotHoldIsTold) {
    struct Case {
        // A std::string and not a const char*, because one of the paths contains a NUL byte, at
        // which a C string would end.
        std::string path;
        bool holds;
    } cases[] = {
        {"/d/it's \"q\" $HOME `id` \\ back\nline/a.bmp", true},
        {"/d/a&b<c>d/\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb8\xd0\xbd\xd0\xba\xd0\xb0.bmp", true},
        {"/d/\xf0\x9f\x96\xbc.bmp", true},
        {"/d/latin1-\xe9.bmp", false},
        {"/d/cut-\xd0", false},
        {"/d/overlong-\xc0\xaf", false},
        {"/d/surrogate-\xed\xa0\x80", false},
        {"/d/cr\r.bmp", false},
        {std::string("/d/nul\0.bmp", 10), false},
        {"/d/esc\x1b.bmp", false},
    };
    // The refused paths are of two kinds: bytes that are not valid UTF-8 (a lone 0xE9, a sequence
    // cut after 0xD0, an overlong form, a surrogate) and characters XML 1.0 cannot carry through:
    // NUL and ESC are not allowed, and a parser turns a carriage return into a newline.
    for (const Case& c : cases) {
        EXPECT_EQ(xmlCanHoldPath(c.path), c.holds) << printable(c.path);
        // transitionXml() is called just for paths that xmlCanHoldPath() accepts; the check has to
        // come before it.
        if (!c.holds) continue;
        const std::string xml = transitionXml("/old.bmp", c.path, 250, 0);
        EXPECT_EQ(transitionXmlTarget(xml), c.path);
        // The second path contains a&b<c>d. Left unescaped it would end the text of its element,
        // so the raw form must not appear, while transitionXmlTarget() above still gives the
        // original path back.
        EXPECT_EQ(xml.find("a&b<"), std::string::npos);
        EXPECT_NE(xml.find("<duration>0.250</duration>"), std::string::npos);
    }
}

// A chosen placement goes into each desktop's own keys, read back through gsettings; with
// none chosen the keys are left as the user set them.
TEST_F(GsettingsTest, PlacementGoesIntoPictureOptionsAndPrimaryColor) {
    struct Desktop {
        GsettingsDesktop desktop;
        const char* schema;
        // MATE's schema calls its shading vertical-gradient where the other two say vertical;
        // gsettings refuses a value the schema does not list.
        const char* gradient;  // a shading other than solid, as the schema names it
    } desktops[] = {{GsettingsDesktop::Gnome, "org.gnome.desktop.background", "vertical"},
                    {GsettingsDesktop::Cinnamon, "org.cinnamon.desktop.background", "vertical"},
                    {GsettingsDesktop::Mate, "org.mate.background", "vertical-gradient"}};
    const std::pair<PlacementMode, const char*> modes[] = {{PlacementMode::Fill, "zoom"},
                                                           {PlacementMode::Fit, "scaled"},
                                                           {PlacementMode::Stretch, "stretched"},
                                                           {PlacementMode::Center, "centered"},
                                                           {PlacementMode::Tile, "wallpaper"}};
    const std::string source = smallBmp(tmp);
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.schema);
        // The three starting values differ from everything the backend writes later: no mode maps
        // to spanned, the colour is another, and the shading is a gradient. So both leaving them
        // alone and setting them can be seen.
        ASSERT_TRUE(runTool({"gsettings", "set", d.schema, "picture-options", "spanned"}).ok());
        ASSERT_TRUE(runTool({"gsettings", "set", d.schema, "primary-color", "#010203"}).ok());
        ASSERT_TRUE(runTool({"gsettings", "set", d.schema, "color-shading-type", d.gradient}).ok());
        GsettingsWallpaperBackend backend(d.desktop);
        // No setPlacement() has been called on this backend yet, so the three keys must still hold
        // the user's values.
        ASSERT_TRUE(backend.setWallpaper(source));
        EXPECT_EQ(get(d.schema, "picture-options"), "spanned");
        EXPECT_EQ(get(d.schema, "primary-color"), "#010203");
        EXPECT_EQ(get(d.schema, "color-shading-type"), d.gradient);
        for (const auto& [mode, option] : modes) {
            // The colour is 0xRRGGBB: 0xA0B1C2 is read back as #A0B1C2. The same backend goes
            // through all five modes, so each placement also has to replace the one before.
            backend.setPlacement({mode, 0xA0B1C2, true});
            ASSERT_TRUE(backend.setWallpaper(source)) << option;
            EXPECT_EQ(get(d.schema, "picture-options"), option);
            EXPECT_EQ(get(d.schema, "primary-color"), "#A0B1C2");
            // With a gradient left in place the desktop would blend primary-color into its second
            // colour, and the chosen colour would not fill the area around the picture.
            EXPECT_EQ(get(d.schema, "color-shading-type"), "solid");
        }
    }
}

// A 40x20 red bitmap, centred or fitted on each monitor of a 640x240 X screen.
struct ComposeCase {
    GsettingsDesktop desktop;
    PlacementMode mode;
    bool twoMonitors;
    const char* option;  // picture-options afterwards
    // Coordinates are relative to the monitor's top left corner; the loop moves the box to each
    // monitor. For the cases with one monitor that monitor is the whole 640x240 screen.
    QRect box;           // where the picture lies on each 320x240 half (empty: not composed)
};

// GNOME Shell 43 draws black around a centred or a scaled picture, whatever primary-color
// says: for GNOME the picture is placed on the colour on each monitor and set spanned, at
// the screen's size. The other modes cover the monitor and go as they are, and so does
// every mode for Cinnamon and MATE.
TEST_F(GsettingsTest, GnomeCentresAndFitsOnTheColourOnEachMonitor) {
    testsupport::Xvfb x("640x240x24");
    ASSERT_TRUE(x.available());
    EnvGuard display("DISPLAY", x.display());
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const std::string source = tmp.file("red.bmp");
    wallpapertest::saveBmp(red, source);
    const QColor colour(0xA0, 0xB1, 0xC2);
    // The boxes follow from the 40x20 picture. Centred on 640x240 it lies at ((640-40)/2,
    // (240-20)/2) = (300, 110), on a 320 pixel half at x 140. Fitted on 640x240 the smaller factor
    // of 16 and 12 is 12, giving 480x240 at x 80; on 320x240 the smaller of 8 and 12 is 8, giving
    // 320x160 at y 40.
    const ComposeCase cases[] = {
        {GsettingsDesktop::Gnome, PlacementMode::Center, false, "spanned", QRect(300, 110, 40, 20)},
        {GsettingsDesktop::Gnome, PlacementMode::Fit, false, "spanned", QRect(80, 0, 480, 240)},
        {GsettingsDesktop::Gnome, PlacementMode::Fill, false, "zoom", {}},
        {GsettingsDesktop::Gnome, PlacementMode::Tile, false, "wallpaper", {}},
        {GsettingsDesktop::Gnome, PlacementMode::Center, true, "spanned", QRect(140, 110, 40, 20)},
        {GsettingsDesktop::Gnome, PlacementMode::Fit, true, "spanned", QRect(0, 40, 320, 160)},
        {GsettingsDesktop::Cinnamon, PlacementMode::Center, false, "centered", {}},
        {GsettingsDesktop::Mate, PlacementMode::Fit, false, "scaled", {}},
    };
    // The split is made once and not undone, so a composed case for one monitor has to stand
    // before the first one for two. The Cinnamon and MATE cases after it run on the split screen
    // too, which does not matter: their picture goes out as it is.
    bool split = false;
    for (const ComposeCase& c : cases) {
        const char* schema = c.desktop == GsettingsDesktop::Gnome ? "org.gnome.desktop.background"
                             : c.desktop == GsettingsDesktop::Cinnamon
                                 ? "org.cinnamon.desktop.background"
                                 : "org.mate.background";
        SCOPED_TRACE(std::string(schema) + " " + placementModeName(c.mode) +
                     (c.twoMonitors ? " on two monitors" : ""));
        if (c.twoMonitors && !split) {
            ASSERT_NO_FATAL_FAILURE(splitIntoTwoMonitors());
            split = true;
        }
        GsettingsWallpaperBackend backend(c.desktop, DesktopCopy(tmp.file("copies")));
        backend.setPlacement({c.mode, 0xA0B1C2, true});
        ASSERT_TRUE(backend.setWallpaper(source));
        EXPECT_EQ(get(schema, "picture-options"), c.option);
        EXPECT_EQ(get(schema, "primary-color"), "#A0B1C2");
        EXPECT_EQ(get(schema, "color-shading-type"), "solid");
        const std::string key =
            c.desktop == GsettingsDesktop::Mate ? "picture-filename" : "picture-uri";
        std::string shown = get(schema, key.c_str());
        if (c.desktop != GsettingsDesktop::Mate) shown = wallpapertest::pathFromFileUri(shown);
        // An empty box means the backend must not have composed anything: the desktop's copy has
        // the same bytes as the source.
        if (c.box.isEmpty()) {
            EXPECT_EQ(testsupport::readFile(shown), testsupport::readFile(source));
            continue;
        }
        const QImage screen(QString::fromStdString(shown));
        // A spanned picture covers all monitors together, so its size is that of the X screen even
        // when two monitors share it.
        ASSERT_EQ(screen.size(), QSize(640, 240));
        const int monitors = c.twoMonitors ? 2 : 1;
        for (int m = 0; m < monitors; ++m) {
            SCOPED_TRACE("monitor " + std::to_string(m));
            // With two monitors m = 1 gives the area 320,0 320x240; with one the width is 640 / 1
            // and the area is the whole screen.
            const QRect area(m * 320, 0, 640 / monitors, 240);
            const QRect box = c.box.translated(area.topLeft());
            // The centre and two opposite corners, one pixel in. A difference of 8 is allowed
            // because scaling may blend the edge; the colour around the picture is compared
            // exactly.
            for (QPoint p :
                 {box.center(), box.topLeft() + QPoint(1, 1), box.bottomRight() - QPoint(1, 1)})
                EXPECT_TRUE(testsupport::colourNear(screen.pixelColor(p), Qt::red, 8))
                    << p.x() << "," << p.y();
            // The colour just outside the picture and in the monitor's corners, where
            // there is room for it.
            for (QPoint p : {box.topLeft() - QPoint(1, 1), box.bottomRight() + QPoint(1, 1),
                             area.topLeft(), area.bottomRight()}) {
                // Leaves out points that are off the monitor or inside the picture. For the fit on
                // one monitor the box starts at (80, 0), so the point before its corner is (79,
                // -1) and is skipped, while the monitor's corner (0, 0) is checked.
                if (area.contains(p) && !box.contains(p)) {
                    EXPECT_TRUE(testsupport::colourNear(screen.pixelColor(p), colour, 0))
                        << p.x() << "," << p.y();
                }
            }
        }
    }
}

// The composed picture is made anew beside the one the desktop shows, which is never
// rewritten (the desktop's copy is a hard link to it); once a picture of its own goes to
// every monitor, the composed one goes too, and one copy is all that is left.
TEST_F(GsettingsTest, GnomeComposesANewFileAndLeavesNothingBehind) {
    testsupport::Xvfb x("640x240x24");
    ASSERT_TRUE(x.available());
    EnvGuard display("DISPLAY", x.display());
    GsettingsWallpaperBackend gnome(GsettingsDesktop::Gnome, DesktopCopy(tmp.file("copies")));
    gnome.setPlacement({PlacementMode::Center, 0x00FF00, true});
    ASSERT_TRUE(gnome.setWallpaper(smallBmp(tmp)));
    const std::string first =
        wallpapertest::pathFromFileUri(get("org.gnome.desktop.background", "picture-uri"));
    const std::string firstBytes = testsupport::readFile(first);
    ASSERT_FALSE(firstBytes.empty());
    // An open descriptor keeps the file's data readable after its name is removed. That is what
    // allows the first picture to be compared after the second change has deleted it.
    const UniqueFd held(::open(first.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);

    gnome.setPlacement({PlacementMode::Center, 0x0000FF, true});
    ASSERT_TRUE(gnome.setWallpaper(smallBmp(tmp)));
    // One byte more than the file had, so that a file that has grown since is read longer and
    // fails the comparison too.
    std::string heldBytes(firstBytes.size() + 1, '\0');
    heldBytes.resize(
        static_cast<std::size_t>(::pread(held.get(), heldBytes.data(), heldBytes.size(), 0)));
    // (Compared whole, not printed: a screen's bitmap.)
    EXPECT_TRUE(heldBytes == firstBytes) << "the picture the desktop showed was rewritten";
    const std::string second =
        wallpapertest::pathFromFileUri(get("org.gnome.desktop.background", "picture-uri"));
    EXPECT_NE(second, first);
    // The 8x8 picture is centred on 640x240 and starts at (316, 116), so the pixel at (0, 0) shows
    // the placement colour, now blue instead of green.
    EXPECT_EQ(QImage(QString::fromStdString(second)).pixelColor(0, 0), QColor(0, 0, 255));
    std::vector<std::string> names = testsupport::listFolder(tmp.file("copies"));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    // After sorting, desktop.bmp_mv, the composed picture, comes before the copy, whose name
    // begins with "wallpaper-". Two names are left although three changes of file took place: the
    // first copy is gone.
    EXPECT_EQ(names[0], "desktop.bmp_mv");
    EXPECT_EQ(tmp.file("copies") + "/" + names[1], second);

    gnome.setPlacement({PlacementMode::Fill, 0x0000FF, true});
    // Fill covers the monitor and needs no composing, so this change has to remove desktop.bmp_mv
    // as well as the older copy.
    ASSERT_TRUE(gnome.setWallpaper(smallBmp(tmp)));
    names = testsupport::listFolder(tmp.file("copies"));
    ASSERT_EQ(names.size(), 1u) << testing::PrintToString(names);
    EXPECT_EQ(get("org.gnome.desktop.background", "picture-uri"),
              fileUriFor(tmp.file("copies") + "/" + names[0]));
}

// Where neither an X display nor Mutter tells the monitors, the picture goes as it is,
// with GNOME's own placement, and the log says why, once for the same cause.
TEST_F(GsettingsTest, GnomeWithoutMonitorsTakesThePictureAsItIsAndSaysWhy) {
    // A private bus on which nobody owns Mutter's name, so the second way of learning the monitors
    // fails as well and does not reach a desktop running on this machine.
    wallpapertest::SessionBus bus;
    ASSERT_TRUE(bus.available());
    EnvGuard busEnv("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EnvGuard session("XDG_SESSION_TYPE", std::string("wayland"));
    // Two ways for X to be missing: DISPLAY unset, and a display number where no server is
    // expected. The number is 9000 plus the process id modulo 900: process 12345 gives :9645.
    const struct {
        std::optional<std::string> display;
        const char* cause;
    } cases[] = {
        {std::nullopt, "gnome: the monitors cannot be known (no X display (DISPLAY is not set); "},
        {":" + std::to_string(9000 + ::getpid() % 900),
         "gnome: the monitors cannot be known (cannot connect to the X display :"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        EnvGuard display("DISPLAY", c.display);
        GsettingsWallpaperBackend gnome(GsettingsDesktop::Gnome, DesktopCopy(tmp.file("copies")));
        gnome.setPlacement({PlacementMode::Center, 0xA0B1C2, true});
        testsupport::LogCapture log;
        const std::string source = smallBmp(tmp);
        ASSERT_TRUE(gnome.setWallpaper(source));
        // The second identical change is there for the counts below: it must not repeat the
        // warning about the monitors but must repeat the one about the black border.
        ASSERT_TRUE(gnome.setWallpaper(source));
        EXPECT_TRUE(gnome.monitors().empty());
        EXPECT_EQ(get("org.gnome.desktop.background", "picture-options"), "centered");
        EXPECT_EQ(testsupport::readFile(wallpapertest::pathFromFileUri(
                      get("org.gnome.desktop.background", "picture-uri"))),
                  testsupport::readFile(source));
        const std::vector<std::string> warnings = log.warnings("murivex.wallpaper");
        int unknown = 0, black = 0;
        for (const std::string& w : warnings) {
            if (w.rfind(c.cause, 0) == 0) {
                ++unknown;
                // Then Mutter's cause: no Mutter on this bus, or no bus at all where an
                // earlier test of this process connected without one (Qt keeps the first).
                const std::string mutter = w.substr(w.find("); ") + 3);
                // The text after the first "); " is the second cause. Two beginnings are accepted,
                // since the result depends on which connection to the session bus Qt already holds
                // in this process.
                EXPECT_TRUE(mutter.rfind("Mutter's org.gnome.Mutter.DisplayConfig.GetCurrentState "
                                         "failed: org.freedesktop.DBus.Error.ServiceUnknown",
                                         0) == 0 ||
                            mutter.rfind("no session bus (", 0) == 0)
                    << w;
                EXPECT_NE(w.find("one picture for all of them"), std::string::npos) << w;
            }
            if (w.find("as GNOME places it (centered): the shell may draw black around it "
                       "instead of #A0B1C2") != std::string::npos)
                ++black;
        }
        // The unknown monitors are a lasting state and are reported once per cause, so 1 for two
        // changes. The remark about the black border belongs to each picture handed over, so 2.
        EXPECT_EQ(unknown, 1) << log.dump();
        EXPECT_EQ(black, 2) << log.dump();
    }
}

TEST_F(GsettingsTest, GnomeWithoutADarkKeyStillTakesThePicture) {
    // An older GNOME schema: picture-uri only.
    std::string schemas = tmp.file("schemas");
    mkdir(schemas.c_str(), 0755);
    // This schema has the same id as the real one but a single key. There is no picture-uri-dark
    // to set, and no picture-options or colour either.
    testsupport::writeFile(schemas + "/old.gschema.xml",
                           "<schemalist><schema id='org.gnome.desktop.background' "
                           "path='/org/gnome/desktop/background/'><key name='picture-uri' type='s'>"
                           "<default>''</default></key></schema></schemalist>");
    // GLib reads the compiled form of a schema folder and not the XML, so this has to run before
    // any gsettings call is meant to see the old schema.
    ASSERT_TRUE(runTool({"glib-compile-schemas", schemas}).ok());
    // GLib searches this folder before the system's schema folders, so the old schema hides an
    // installed one with the same id.
    EnvGuard schemaDir("GSETTINGS_SCHEMA_DIR", schemas);
    GsettingsWallpaperBackend gnome(GsettingsDesktop::Gnome);
    ASSERT_TRUE(gnome.setWallpaper(smallBmp(tmp)));
    EXPECT_EQ(get("org.gnome.desktop.background", "picture-uri"),
              fileUriFor(onlyCopy(gnome.desktopCopy().folder())));
}

TEST_F(GsettingsTest, RefusalsLeaveTheShownCopyAlone) {
    std::string source = smallBmp(tmp);
    GsettingsWallpaperBackend gnome(GsettingsDesktop::Gnome);
    ASSERT_TRUE(gnome.setWallpaper(source));
    std::string shown = onlyCopy(gnome.desktopCopy().folder());

    std::string junk = tmp.file("junk.bmp");
    // The file starts with the letters of a bitmap's signature, so it is refused only if more than
    // the first two bytes is examined.
    testsupport::writeFile(junk, "BM but nothing else");
    EXPECT_FALSE(gnome.setWallpaper(junk));
    EXPECT_FALSE(gnome.setWallpaper(tmp.file("missing.bmp")));
    {
        // The folder does not exist, so no program is found through PATH. The block ends the guard
        // before the checks below, which need gsettings again to read the key.
        EnvGuard path("PATH", tmp.file("empty-bin"));  // no gsettings
        EXPECT_FALSE(gnome.setWallpaper(source));
    }
    // One file, and the same one as before: the three refused changes neither removed the copy on
    // show nor left a copy of their own.
    EXPECT_EQ(onlyCopy(gnome.desktopCopy().folder()), shown);
    EXPECT_EQ(get("org.gnome.desktop.background", "picture-uri"), fileUriFor(shown));
}

// A refused picture leaves a warning naming the exact cause: the command as it ran,
// its exit status and its error output.
TEST_F(GsettingsTest, AFailingGsettingsIsLoggedWithCommandStatusAndErrors) {
    // No schemas at all: the real gsettings fails ("No schemas installed").
    EnvGuard schemaDirs("XDG_DATA_DIRS", tmp.file("no-schemas"));
    const std::string source = smallBmp(tmp);
    GsettingsWallpaperBackend gnome(GsettingsDesktop::Gnome);
    // The same kind of command is run directly first, to learn what this machine's gsettings
    // answers. Exit status and wording are taken from it, so the test does not depend on the text
    // of one GLib version.
    ToolResult same = runTool(
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "file:///x.bmp"});
    ASSERT_FALSE(same.ok());
    ASSERT_FALSE(same.err.empty());
    // Only the first line of the error output is looked for in the warning.
    const std::string said = same.err.substr(0, same.err.find('\n'));
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(gnome.setWallpaper(source));
        const auto warnings = log.warnings("murivex.wallpaper");
        // Exactly one: the change stops at the first failing gsettings call and does not add a
        // warning for each key it would have set afterwards.
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        // The check below compares the start of the message. It ends at "/wallpaper-" because the
        // rest of the copy's name differs from one change to the next.
        const std::string& w = warnings[0];
        // The argument exactly as handed over: the URI of the fresh copy.
        EXPECT_EQ(w.rfind("gnome: `gsettings set org.gnome.desktop.background picture-uri " +
                              fileUriFor(gnome.desktopCopy().folder() + "/wallpaper-"),
                          0),
                  0u)
            << w;
        EXPECT_NE(w.find("` exit status " + std::to_string(same.exitCode) + ": " + said),
                  std::string::npos)
            << w;
    }
    {
        EnvGuard path("PATH", tmp.file("empty-bin"));  // no gsettings at all
        testsupport::LogCapture log;
        EXPECT_FALSE(gnome.setWallpaper(source));
        const auto warnings = log.warnings("murivex.wallpaper");
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        // A program that could not be started has no exit status, so the message keeps the command
        // but gives the reason for not starting instead.
        EXPECT_NE(warnings[0].find("gnome: `gsettings set "), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("` could not start: "), std::string::npos) << warnings[0];
    }
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(gnome.setWallpaper(tmp.file("missing.bmp")));
        const auto warnings = log.warnings("murivex.wallpaper");
        // A source that cannot be opened is reported with its own path, and the change ends there:
        // a gsettings call would have added a second warning, as there are no schemas to be found
        // here.
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        EXPECT_EQ(warnings[0].rfind("gnome: cannot open " + tmp.file("missing.bmp"), 0), 0u)
            << warnings[0];
    }
}

// ---- XFCE: the real xfconf daemon on a private bus ----

class XfceTest : public ::testing::Test {
  protected:
    TempDir tmp;
    // The environment entry is for the bus and the services it starts: the xfconf daemon then
    // keeps its channel files in tmp. The order of the members matters, since tmp has to exist
    // before its path is used here, and the bus before busEnv takes its address.
    wallpapertest::SessionBus bus{{"XDG_CONFIG_HOME=" + tmp.file("config")}};
    EnvGuard busEnv{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    EnvGuard data{"XDG_DATA_HOME", tmp.file("data")};

    // The value as xfconf-query prints it, without the newline at the end. A property that does
    // not exist makes the command fail and gives "<missing>", which no image path starting with /
    // can equal.
    std::string query(const std::string& prop) {
        ToolResult r = runTool({"xfconf-query", "-c", "xfce4-desktop", "-p", prop});
        return r.ok() ? r.out.substr(0, r.out.size() - 1) : "<missing>";
    }
    std::string list() { return runTool({"xfconf-query", "-c", "xfce4-desktop", "-l"}).out; }
};

TEST_F(XfceTest, CreatesOnePropertyPerConnectedMonitor) {
    ASSERT_TRUE(bus.available());
    testsupport::Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    EnvGuard display("DISPLAY", x.display());
    XfceWallpaperBackend xfce;
    ASSERT_TRUE(xfce.setWallpaper(smallBmp(tmp)));
    std::string copy = onlyCopy(xfce.desktopCopy().folder());
    // Xvfb's one output is called "screen".
    EXPECT_EQ(query("/backdrop/screen0/monitorscreen/workspace0/last-image"), copy);
    // The full listing shows that nothing else was created: neither a monitor0 beside the named
    // one nor a style or colour property, as no placement was chosen.
    EXPECT_EQ(list(), "/backdrop/screen0/monitorscreen/workspace0/last-image\n");
}

TEST_F(XfceTest, WithoutAnXServerMonitor0IsCreated) {
    ASSERT_TRUE(bus.available());
    // Without a display no monitor names can be asked for, and the channel is empty as well, so
    // the name monitor0 is all that is left to create.
    EnvGuard display("DISPLAY", std::nullopt);
    XfceWallpaperBackend xfce;
    ASSERT_TRUE(xfce.setWallpaper(smallBmp(tmp)));
    EXPECT_EQ(query("/backdrop/screen0/monitor0/workspace0/last-image"),
              onlyCopy(xfce.desktopCopy().folder()));
}

TEST_F(XfceTest, SetsEveryExistingLastImage) {
    ASSERT_TRUE(bus.available());
    const std::vector<std::string> props = {
        "/backdrop/screen0/monitorVirtual-1/workspace0/last-image",
        "/backdrop/screen0/monitorHDMI-0/workspace1/last-image"};
    for (const auto& p : props)
        ASSERT_TRUE(runTool({"xfconf-query", "-c", "xfce4-desktop", "-p", p, "-n", "-t", "string",
                             "-s", "/old.png"})
                        .ok());
    ASSERT_TRUE(runTool({"xfconf-query", "-c", "xfce4-desktop", "-p",
                         "/backdrop/screen0/monitorHDMI-0/workspace1/image-style", "-n", "-t",
                         "int", "-s", "5"})
                    .ok());
    EnvGuard display("DISPLAY", std::nullopt);
    XfceWallpaperBackend xfce;
    ASSERT_TRUE(xfce.setWallpaper(smallBmp(tmp)));
    std::string copy = onlyCopy(xfce.desktopCopy().folder());
    for (const auto& p : props) EXPECT_EQ(query(p), copy) << p;
    // No placement was chosen, so the style the user had is left as it was.
    EXPECT_EQ(query("/backdrop/screen0/monitorHDMI-0/workspace1/image-style"), "5");
    // The monitor0 name is for a channel without any image property. Here two exist, so none is
    // added.
    EXPECT_EQ(query("/backdrop/screen0/monitor0/workspace0/last-image"), "<missing>");
}

// The chosen placement for every monitor and workspace the picture goes to, existing or
// created: image-style, and the colour as a solid rgba1.
TEST_F(XfceTest, PlacementSetsImageStyleAndColourBesideEveryImage) {
    ASSERT_TRUE(bus.available());
    const std::string existing = "/backdrop/screen0/monitorHDMI-0/workspace1";
    ASSERT_TRUE(runTool({"xfconf-query", "-c", "xfce4-desktop", "-p", existing + "/last-image",
                         "-n", "-t", "string", "-s", "/old.png"})
                    .ok());
    ASSERT_TRUE(runTool({"xfconf-query", "-c", "xfce4-desktop", "-p", existing + "/image-style",
                         "-n", "-t", "int", "-s", "5"})
                    .ok());
    EnvGuard display("DISPLAY", std::nullopt);
    XfceWallpaperBackend xfce;
    // Fill stands last because its number, 5, is the style the property starts with. Placed first,
    // it would pass without anything being written.
    const std::pair<PlacementMode, const char*> modes[] = {{PlacementMode::Fit, "4"},
                                                           {PlacementMode::Stretch, "3"},
                                                           {PlacementMode::Center, "1"},
                                                           {PlacementMode::Tile, "2"},
                                                           {PlacementMode::Fill, "5"}};
    for (const auto& [mode, style] : modes) {
        xfce.setPlacement({mode, 0x3366CC, true});
        ASSERT_TRUE(xfce.setWallpaper(smallBmp(tmp)));
        EXPECT_EQ(query(existing + "/image-style"), style);
        EXPECT_EQ(query(existing + "/color-style"), "0");
        // The four numbers are red, green, blue and opacity from 0 to 1: 0x33, 0x66 and 0xCC are
        // 51, 102 and 204, which divided by 255 give 0.2, 0.4 and 0.8.
        EXPECT_EQ(query(existing + "/rgba1"),
                  "Value is an array with 4 items:\n\n0.200000\n0.400000\n0.800000\n1.000000");
        EXPECT_EQ(query(existing + "/last-image"), onlyCopy(xfce.desktopCopy().folder()));
    }
}

TEST_F(XfceTest, PlacementOnANewChannel) {
    ASSERT_TRUE(bus.available());
    EnvGuard display("DISPLAY", std::nullopt);
    XfceWallpaperBackend xfce;
    // None of the properties exists here, so each has to be created with its type instead of being
    // changed. 0x80 is 128, and 128 / 255 gives the 0.501961 expected below.
    xfce.setPlacement({PlacementMode::Center, 0xFF0080, true});
    ASSERT_TRUE(xfce.setWallpaper(smallBmp(tmp)));
    const std::string base = "/backdrop/screen0/monitor0/workspace0";
    EXPECT_EQ(query(base + "/image-style"), "1");
    EXPECT_EQ(query(base + "/color-style"), "0");
    EXPECT_EQ(query(base + "/rgba1"),
              "Value is an array with 4 items:\n\n1.000000\n0.000000\n0.501961\n1.000000");
    EXPECT_EQ(query(base + "/last-image"), onlyCopy(xfce.desktopCopy().folder()));
}

TEST(XfceProperties, NamesForNewProperties) {
    EXPECT_EQ(xfceNewImageProperties({}),
              std::vector<std::string>{"/backdrop/screen0/monitor0/workspace0/last-image"});
    EXPECT_EQ(xfceNewImageProperties({"DP-1", "HDMI-2"}),
              (std::vector<std::string>{"/backdrop/screen0/monitorDP-1/workspace0/last-image",
                                        "/backdrop/screen0/monitorHDMI-2/workspace0/last-image"}));
}

TEST(XfceProperties, AMonitorsOwnImageProperties) {
    // The first three belong to DP-1, on any screen and workspace. The others differ in one
    // respect each: a longer or shorter monitor name, an extra path element, another property,
    // another root. A plain search for "monitorDP-1" would let DP-10 in.
    const std::vector<std::string> all = {
        "/backdrop/screen0/monitorDP-1/workspace0/last-image",
        "/backdrop/screen0/monitorDP-1/workspace3/last-image",
        "/backdrop/screen1/monitorDP-1/workspace0/last-image",
        "/backdrop/screen0/monitorDP-10/workspace0/last-image",
        "/backdrop/screen0/monitorDP/workspace0/last-image",
        "/backdrop/screen0/monitorDP-1/workspace0/x/last-image",
        "/backdrop/screen0/monitorDP-1/workspace0/image-style",
        "/other/screen0/monitorDP-1/workspace0/last-image",
    };
    EXPECT_EQ(xfceMonitorImageProperties(all, "DP-1"),
              (std::vector<std::string>{"/backdrop/screen0/monitorDP-1/workspace0/last-image",
                                        "/backdrop/screen0/monitorDP-1/workspace3/last-image",
                                        "/backdrop/screen1/monitorDP-1/workspace0/last-image"}));
    EXPECT_EQ(xfceMonitorImageProperties(all, "DP"),
              std::vector<std::string>{"/backdrop/screen0/monitorDP/workspace0/last-image"});
    EXPECT_TRUE(xfceMonitorImageProperties(all, "HDMI-1").empty());
}

// xfdesktop names a monitor by its output, and knows none without one: under Xvfb, of two
// RandR monitors only the one holding the output "screen" is listed, by that name. Its
// picture goes to every workspace it has a property for; another monitor's stay.
TEST_F(XfceTest, MonitorsAreNamedByTheirOutputAndEachGetsItsOwnPicture) {
    ASSERT_TRUE(bus.available());
    testsupport::Xvfb x("640x240x24");
    ASSERT_TRUE(x.available());
    EnvGuard display("DISPLAY", x.display());
    ASSERT_NO_FATAL_FAILURE(splitIntoTwoMonitors());
    XfceWallpaperBackend xfce(DesktopCopy(tmp.file("copies")));
    // RIGHT was made without an output and is left out. LEFT appears under the name of its output,
    // "screen", because that is the name xfdesktop's properties carry.
    EXPECT_EQ(xfce.monitors(), (std::vector<WallpaperMonitor>{{"screen", 0, 0, 320, 240}}));

    const std::string other = "/backdrop/screen0/monitorHDMI-0/workspace0/last-image";
    for (const std::string& prop :
         {other, std::string("/backdrop/screen0/monitorscreen/workspace2/last-image")})
        ASSERT_TRUE(runTool({"xfconf-query", "-c", "xfce4-desktop", "-p", prop, "-n", "-t",
                             "string", "-s", "/old.png"})
                        .ok());
    ASSERT_TRUE(xfce.setWallpapers({smallBmp(tmp)}));
    // Copies for single monitors lie in a subfolder each, numbered from 1 in the order of
    // monitors(), so replacing one monitor's picture leaves the copies of the others in place.
    const std::string copy = onlyCopy(tmp.file("copies") + "/monitor-1");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(query("/backdrop/screen0/monitorscreen/workspace2/last-image"), copy);
    EXPECT_EQ(query(other), "/old.png");
    // No workspace 0 was made beside the one the monitor has.
    EXPECT_EQ(query("/backdrop/screen0/monitorscreen/workspace0/last-image"), "<missing>");

    // Without an X display the monitors are unknown: a refusal that says so.
    EnvGuard noDisplay("DISPLAY", std::nullopt);
    testsupport::LogCapture log;
    // setWallpaper() without a display falls back to existing properties or monitor0. With a
    // picture for each monitor there is no such fallback, as nothing tells which picture belongs
    // where.
    EXPECT_FALSE(xfce.setWallpapers({smallBmp(tmp)}));
    EXPECT_NE(log.dump().find("xfce: no X display tells the monitors apart"), std::string::npos)
        << log.dump();
}

// ---- KDE Plasma: a stand-in shell on a private bus ----

class KdeTest : public ::testing::Test {
  protected:
    TempDir tmp;
    wallpapertest::SessionBus bus;
    pid_t shell = -1;

    // A destructor's body runs before the members are destroyed, so the shell is stopped while its
    // bus and the folder it writes to still exist.
    ~KdeTest() override { testsupport::stopProcess(shell, 2000); }

    // Starts the fake shell and connects to its bus. The shell gets the file to record scripts in,
    // the mode it answers in, and the screens it reports, if any. The wait ends after five seconds
    // whether or not the name has appeared, so tests that depend on the shell check for it or for
    // its effect themselves.
    QDBusConnection connect(const char* mode, const std::string& screens = {}) {
        std::vector<std::string> argv = {FAKE_PLASMASHELL, tmp.file("scripts"), mode};
        if (!screens.empty()) argv.push_back(screens);
        shell = wallpapertest::spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
        // Qt keeps connections by name for the whole process, so each fixture takes a name from
        // its own address. The address can come back in a later test, which is why the tests
        // disconnect by name at their end.
        QString name = QStringLiteral("kde-test-%1").arg(reinterpret_cast<quintptr>(this));
        QDBusConnection c =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
        testsupport::waitUntil(
            [&] {
                return c.interface()
                    ->isServiceRegistered(QStringLiteral("org.kde.plasmashell"))
                    .value();
            },
            std::chrono::seconds(5), std::chrono::milliseconds(25));
        return c;
    }
};

TEST_F(KdeTest, EvaluatesTheScriptThatSetsEveryDesktop) {
    ASSERT_TRUE(bus.available());
    QDBusConnection c = connect("ok");
    ASSERT_TRUE(c.interface()->isServiceRegistered(QStringLiteral("org.kde.plasmashell")));
    KdeWallpaperBackend kde(c, DesktopCopy(tmp.file(kNastyFolder)));
    ASSERT_TRUE(kde.setWallpaper(smallBmp(tmp)));
    std::string copy = onlyCopy(tmp.file(kNastyFolder));
    ASSERT_FALSE(copy.empty());
    // The whole script is compared, and the recording ends each one with a line of four dashes.
    // The URI stands between the quotes without further escaping, which works because the awkward
    // characters of the folder name are percent-encoded in it.
    const std::string expected =
        "var all = desktops();\n"
        "for (var i = 0; i < all.length; i++) {\n"
        "    var d = all[i];\n"
        "    d.wallpaperPlugin = \"org.kde.image\";\n"
        "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
        "    d.writeConfig(\"Image\", \"" +
        fileUriFor(copy) +
        "\");\n"
        "}\n----\n";
    EXPECT_EQ(testsupport::readFile(tmp.file("scripts")), expected);
    QDBusConnection::disconnectFromBus(c.name());
}

// A chosen placement adds Plasma's FillMode and Color to the same group, before the image.
TEST_F(KdeTest, PlacementAddsFillModeAndColour) {
    ASSERT_TRUE(bus.available());
    QDBusConnection c = connect("ok");
    KdeWallpaperBackend kde(c, DesktopCopy(tmp.file("copies")));
    // The numbers are those of QML's Image.fillMode: 0 stretches, 1 fits, 2 crops to fill, 3 tiles
    // and 6 shows the picture unscaled.
    const std::pair<PlacementMode, int> modes[] = {{PlacementMode::Fill, 2},
                                                   {PlacementMode::Fit, 1},
                                                   {PlacementMode::Stretch, 0},
                                                   {PlacementMode::Center, 6},
                                                   {PlacementMode::Tile, 3}};
    std::string expected;
    for (const auto& [mode, fillMode] : modes) {
        kde.setPlacement({mode, 0x00FF7F, true});
        ASSERT_TRUE(kde.setWallpaper(smallBmp(tmp)));
        // The recording file grows by one script per change, so the expected text grows with it.
        // The copy's name has to be added in the same round, because the next change replaces that
        // copy.
        expected +=
            "var all = desktops();\n"
            "for (var i = 0; i < all.length; i++) {\n"
            "    var d = all[i];\n"
            "    d.wallpaperPlugin = \"org.kde.image\";\n"
            "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
            "    d.writeConfig(\"FillMode\", " +
            std::to_string(fillMode) +
            ");\n"
            "    d.writeConfig(\"Color\", \"#00FF7F\");\n"
            "    d.writeConfig(\"Image\", \"" +
            fileUriFor(onlyCopy(tmp.file("copies"))) + "\");\n}\n----\n";
    }
    EXPECT_EQ(testsupport::readFile(tmp.file("scripts")), expected);
    QDBusConnection::disconnectFromBus(c.name());
}

// The screens as Plasma prints them: four numbers a line, anything else left out and logged.
TEST(KdeScreens, ReadFromWhatPlasmaPrints) {
    // The last case has six lines and four warnings: a word, three numbers, a width of 0 and five
    // numbers are refused, and the two good lines around them are kept. Empty lines, as in the
    // second case, are passed over without a warning. The names are empty because Plasma prints
    // geometry alone.
    const struct {
        const char* printed;
        std::vector<WallpaperMonitor> monitors;
        std::size_t warnings;
    } cases[] = {
        {"", {}, 0},
        {"0 0 1920 1080\n1920 -200 1280 1024\n\n",
         {{"", 0, 0, 1920, 1080}, {"", 1920, -200, 1280, 1024}},
         0},
        {"0 0 640 720\nundefined\n0 0 640\n0 0 0 720\n1 2 3 4 5\n640 0 640 720",
         {{"", 0, 0, 640, 720}, {"", 640, 0, 640, 720}},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        testsupport::LogCapture log;
        EXPECT_EQ(plasmaScreensFrom(c.printed), c.monitors);
        EXPECT_EQ(log.warnings("murivex.wallpaper").size(), c.warnings) << log.dump();
    }
}

// Each screen's desktops get their own picture in one script: the monitors come from the
// shell's own screens, each picture is its monitor's own copy as a JSON literal, matched to
// the desktops by the geometry of their screen; a monitor given nothing is not named.
TEST_F(KdeTest, APictureForEachScreenMatchedByItsGeometry) {
    ASSERT_TRUE(bus.available());
    QDBusConnection c = connect("ok", "0 0 640 720\n640 0 640 720\n");
    const std::string folder = tmp.file(kNastyFolder);
    KdeWallpaperBackend kde(c, DesktopCopy(folder));
    EXPECT_EQ(kde.monitors(),
              (std::vector<WallpaperMonitor>{{"", 0, 0, 640, 720}, {"", 640, 0, 640, 720}}));
    kde.setPlacement({PlacementMode::Center, 0xFF00FF, true});
    ASSERT_TRUE(kde.setWallpapers({smallBmp(tmp, "a.bmp"), smallBmp(tmp, "b.bmp")}));
    // The copies lie in folders numbered from 1 in the order of the screens, so the first picture
    // of the list is found in screen-1.
    const std::string first = onlyCopy(folder + "/screen-1"),
                      second = onlyCopy(folder + "/screen-2");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string screens = plasmaScreensScript() + "----\n";
    // Builds the expected script around the list of images, each an array of x, y, width, height
    // and URI. The script marks in found[] the images that met a desktop and prints the index of
    // each one that did not; that output is how a picture nobody shows is noticed.
    auto setScript = [](const std::string& images) {
        return "var images = [\n" + images +
               "];\n"
               "var found = [];\n"
               "var all = desktops();\n"
               "for (var i = 0; i < all.length; i++) {\n"
               "    var d = all[i];\n"
               "    if (d.screen < 0) continue;\n"
               "    var g = screenGeometry(d.screen);\n"
               "    for (var j = 0; j < images.length; j++) {\n"
               "        var m = images[j];\n"
               "        if (g.x != m[0] || g.y != m[1] || g.width != m[2] || g.height != m[3]) "
               "continue;\n"
               "        d.wallpaperPlugin = \"org.kde.image\";\n"
               "        d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
               "        d.writeConfig(\"FillMode\", 6);\n"
               "        d.writeConfig(\"Color\", \"#FF00FF\");\n"
               "        d.writeConfig(\"Image\", m[4]);\n"
               "        found[j] = true;\n"
               "    }\n"
               "}\n"
               "for (var j = 0; j < images.length; j++)\n"
               "    if (!found[j]) print(j);\n"
               "----\n";
    };
    // The script asking for the screens appears twice: once for the call of monitors() above and
    // once because setWallpapers() asks again instead of relying on an earlier answer.
    EXPECT_EQ(testsupport::readFile(tmp.file("scripts")),
              screens + screens +
                  setScript("    [0, 0, 640, 720, " + jsonStringLiteral(fileUriFor(first)) +
                            "],\n    [640, 0, 640, 720, " + jsonStringLiteral(fileUriFor(second)) +
                            "],\n"));

    // Only the second changes; the first keeps its picture and its copy.
    ASSERT_EQ(unlink(tmp.file("scripts").c_str()), 0);
    // An empty path means "leave this monitor alone". The recording was deleted just before, so
    // the file now holds a single question for the screens and a script that names the second one
    // alone.
    ASSERT_TRUE(kde.setWallpapers({"", smallBmp(tmp, "c.bmp")}));
    EXPECT_EQ(onlyCopy(folder + "/screen-1"), first);
    const std::string third = onlyCopy(folder + "/screen-2");
    EXPECT_NE(third, second);
    EXPECT_EQ(testsupport::readFile(tmp.file("scripts")),
              screens + setScript("    [640, 0, 640, 720, " + jsonStringLiteral(fileUriFor(third)) +
                                  "],\n"));
    QDBusConnection::disconnectFromBus(c.name());
}

// A shell that reports no screens, or refuses the script, changes nothing and keeps no copy.
TEST_F(KdeTest, APictureForEachScreenRefusedLeavesNoCopy) {
    ASSERT_TRUE(bus.available());
    {
        // Started without a list of screens, the shell accepts scripts but has no geometry to
        // report.
        QDBusConnection c = connect("ok");
        KdeWallpaperBackend kde(c, DesktopCopy(tmp.file("copies")));
        testsupport::LogCapture log;
        EXPECT_FALSE(kde.setWallpapers({smallBmp(tmp), smallBmp(tmp, "b.bmp")}));
        EXPECT_NE(log.dump().find("kde: Plasma reported no screens"), std::string::npos)
            << log.dump();
        QDBusConnection::disconnectFromBus(c.name());
        testsupport::stopProcess(shell, 2000);
        // The fixture holds one process id. This shell has to be stopped before connect() starts
        // the next, or its id would be lost; -1 marks that none is running until then.
        shell = -1;
    }
    QDBusConnection c = connect("locked", "0 0 640 720\n640 0 640 720\n");
    KdeWallpaperBackend kde(c, DesktopCopy(tmp.file("copies")));
    EXPECT_FALSE(kde.setWallpapers({smallBmp(tmp), smallBmp(tmp, "b.bmp")}));
    // The subfolders for the screens may stay behind, but the copies made in them before the shell
    // refused must be gone.
    for (const std::string& sub : testsupport::listFolder(tmp.file("copies")))
        EXPECT_TRUE(testsupport::listFolder(tmp.file("copies") + "/" + sub).empty()) << sub;
    QDBusConnection::disconnectFromBus(c.name());
}

TEST_F(KdeTest, LockedWidgetsAndAMissingShellAreRefusals) {
    ASSERT_TRUE(bus.available());
    {
        // No shell is started here, so the bus is up but nobody owns the org.kde.plasmashell name.
        QDBusConnection c =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "kde-none");
        KdeWallpaperBackend kde(c, DesktopCopy(tmp.file("copies")));
        EXPECT_FALSE(kde.setWallpaper(smallBmp(tmp)));
        EXPECT_TRUE(testsupport::listFolder(tmp.file("copies")).empty());
        QDBusConnection::disconnectFromBus("kde-none");
    }
    QDBusConnection c = connect("locked");
    ASSERT_TRUE(c.interface()->isServiceRegistered(QStringLiteral("org.kde.plasmashell")));
    KdeWallpaperBackend kde(c, DesktopCopy(tmp.file("copies")));
    EXPECT_FALSE(kde.setWallpaper(smallBmp(tmp)));
    // The script did reach the shell and was refused by it, so this exercises the answer being
    // read, not a failure to call. The copy was made before the call and has to be removed again.
    EXPECT_NE(testsupport::readFile(tmp.file("scripts")).find("writeConfig"), std::string::npos);
    EXPECT_TRUE(testsupport::listFolder(tmp.file("copies")).empty());
    QDBusConnection::disconnectFromBus(c.name());
}

// ---- Enlightenment: the entries it is handed, and a session without it ----

TEST(EnlightenmentTest, OneEntryForAnyDeskAndOneForEachDeskOfEveryZone) {
    using E = EnlightenmentBackground;
    // An entry is zone, desk x, desk y, with -1, -1 for any desk. Each zone gives its general
    // entry first, then its desks with x in the outer loop, so there are zones * (1 + x * y)
    // entries: 2 zones with 1x2 desks give 2 * 3 = 6.
    const struct {
        int zones, deskX, deskY;
        std::vector<E> expected;
    } cases[] = {
        {1, 2, 1, {{0, -1, -1}, {0, 0, 0}, {0, 1, 0}}},
        {2, 1, 2, {{0, -1, -1}, {0, 0, 0}, {0, 0, 1}, {1, -1, -1}, {1, 0, 0}, {1, 0, 1}}},
        // No monitor known (no X server): still zone 0. No desks: only the zone's entry.
        {0, 1, 1, {{0, -1, -1}, {0, 0, 0}}},
        {1, 0, 0, {{0, -1, -1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enlightenmentBackgrounds(c.zones, c.deskX, c.deskY), c.expected)
            << c.zones << " zones, " << c.deskX << "x" << c.deskY << " desks";
}

// Enlightenment not on the bus: a refusal that says so, and no copy left behind.
// (With Enlightenment running, without and with its D-Bus module: tests/desktops.)
TEST(EnlightenmentTest, NoEnlightenmentOnTheBusIsARefusalThatSaysSo) {
    TempDir tmp;
    wallpapertest::SessionBus bus;
    ASSERT_TRUE(bus.available());
    QDBusConnection c =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "e-none");
    {
        // The inner block ends the backend's life before its connection is dropped by name below.
        EnlightenmentWallpaperBackend e(c, DesktopCopy(tmp.file("copies")));
        testsupport::LogCapture log;
        EXPECT_FALSE(e.setWallpaper(smallBmp(tmp)));
        // One warning for the whole change: the first call that gets no answer ends it, and the
        // later steps do not report the same cause again.
        ASSERT_EQ(log.warnings("murivex.wallpaper").size(), 1u) << log.dump();
        const std::string why = log.warnings("murivex.wallpaper")[0];
        EXPECT_EQ(why.rfind("enlightenment: org.enlightenment.wm.Desktop.GetVirtualCount failed: "
                            "Enlightenment does not answer on the session bus",
                            0),
                  0u)
            << why;
        EXPECT_TRUE(testsupport::listFolder(tmp.file("copies")).empty());
    }
    QDBusConnection::disconnectFromBus("e-none");
}

// ---- LXQt / LXDE: the command line, through a stand-in tool on PATH ----

TEST(PcmanfmTest, HandsThePathToTheRunningDesktopWithAFillingModeOnlyWhereNoneShows) {
    TempDir tmp;
    EnvGuard data("XDG_DATA_HOME", tmp.file(kNastyFolder));
    EnvGuard config("XDG_CONFIG_HOME", tmp.file("config"));
    EnvGuard configDirs("XDG_CONFIG_DIRS", tmp.file("etc"));
    mkdir(tmp.file("bin").c_str(), 0755);
    // Both tools are replaced by a script that records its own name and arguments, each ended by a
    // NUL byte. The path handed over contains a newline and quotes, so a separator that can occur
    // in it would not show where one argument ends.
    for (const char* tool : {"pcmanfm-qt", "pcmanfm"}) {
        std::string script =
            std::string("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '") + tmp.file("args") + "'\n";
        testsupport::writeFile(tmp.file("bin/") + tool, script);
        chmod((tmp.file("bin/") + tool).c_str(), 0755);
    }
    // The folder with the scripts comes first, so they are found before an installed pcmanfm.
    EnvGuard path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    auto profileFile = [&](const std::string& rel, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(tmp.file(rel)).parent_path());
        testsupport::writeFile(tmp.file(rel), text);
    };
    struct Case {
        const char* what;
        bool qt;
        const char* file;  // profile file written first (relative), "" for none
        const char* text;
        std::vector<std::string> mode;  // the mode arguments expected after the path
    } cases[] = {
        {"LXQt, new profile: mode none", true, "", "", {"--wallpaper-mode", "stretch"}},
        {"LXQt, mode none",
         true,
         "config/pcmanfm-qt/lxqt/settings.conf",
         "[Desktop]\nWallpaperMode=none\n",
         {"--wallpaper-mode", "stretch"}},
        {"LXQt, the user's tile mode kept",
         true,
         "config/pcmanfm-qt/lxqt/settings.conf",
         "[Desktop]\nWallpaperMode=tile\nWallpaper=/x.png\n",
         {}},
        {"LXDE, colour only from the system profile",
         false,
         "etc/pcmanfm/lxqt/pcmanfm.conf",
         "[desktop]\nwallpaper_mode=color\n",
         {"--wallpaper-mode", "crop"}},
        {"LXDE, the user's profile beats the system's",
         false,
         "config/pcmanfm/lxqt/pcmanfm.conf",
         "[desktop]\nwallpaper_mode=center\n",
         {}},
        {"LXDE, the monitor's own file beats both",
         false,
         "config/pcmanfm/lxqt/desktop-items-0.conf",
         "[*]\nwallpaper_mode=0\n",
         {"--wallpaper-mode", "crop"}},
    };
    // The cases build on each other, since profile files written by one stay for the next. The
    // last LXDE case, for example, still has the user's file saying center and the system's saying
    // color, so the monitor's own file is really weighed against both. Changing the order changes
    // what is tested.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.file) profileFile(c.file, c.text);
        // The record of the case before is removed, so a tool that is not run cannot pass on old
        // arguments.
        unlink(tmp.file("args").c_str());
        // The search for the running desktop is replaced by a function that reports this test's
        // own process and the profile "lxqt". The profile name is why the files of the LXDE cases
        // lie in folders called lxqt too.
        PcmanfmWallpaperBackend backend(c.qt, murivex::DesktopCopy(), [] {
            return murivex::PcmanfmInstance{getpid(), "lxqt"};
        });
        ASSERT_TRUE(backend.setWallpaper(smallBmp(tmp)));
        std::string copy = onlyCopy(backend.desktopCopy().folder());
        ASSERT_FALSE(copy.empty());
        // The NUL bytes are added as characters on purpose: adding the string "\0" would add
        // nothing, as a C string ends at its first NUL.
        std::string expected = tmp.file("bin/") + (c.qt ? "pcmanfm-qt" : "pcmanfm") + '\0' +
                               "--set-wallpaper" + '\0' + copy + '\0';
        for (const auto& m : c.mode) expected += m + '\0';
        EXPECT_EQ(testsupport::readFile(tmp.file("args")), expected);
    }
    // No desktop instance: a refusal, and the tool is never run.
    for (bool qt : {true, false}) {
        unlink(tmp.file("args").c_str());
        // An instance left at its defaults stands for "no desktop found".
        PcmanfmWallpaperBackend backend(qt, murivex::DesktopCopy(),
                                        [] { return murivex::PcmanfmInstance{}; });
        EXPECT_FALSE(backend.setWallpaper(smallBmp(tmp)));
        EXPECT_FALSE(testsupport::fileExists(tmp.file("args")));
    }
    // The tool failing is a refusal.
    testsupport::writeFile(tmp.file("bin/pcmanfm"), "#!/bin/sh\nexit 1\n");
    // This time the desktop is found and the tool starts, so the refusal can only come from its
    // exit status of 1.
    EXPECT_FALSE(PcmanfmWallpaperBackend(false, murivex::DesktopCopy(), [] {
                     return murivex::PcmanfmInstance{getpid(), "LXDE"};
                 }).setWallpaper(smallBmp(tmp)));
}

// A chosen placement is always handed over, whatever the profile keeps; pcmanfm-qt gets
// stretch for fill, which its command line lacks.
TEST(PcmanfmTest, ChosenPlacementCommands) {
    struct Case {
        bool qt;
        PlacementMode mode;
        const char* word;
    } cases[] = {
        {false, PlacementMode::Fill, "crop"},       {false, PlacementMode::Fit, "fit"},
        {false, PlacementMode::Stretch, "stretch"}, {false, PlacementMode::Center, "center"},
        {false, PlacementMode::Tile, "tile"},       {true, PlacementMode::Fill, "stretch"},
        {true, PlacementMode::Fit, "fit"},          {true, PlacementMode::Center, "center"},
        {true, PlacementMode::Tile, "tile"},
    };
    // The colour is given as 0 and no expected command mentions one: just the mode is turned into
    // words. For pcmanfm-qt fill becomes stretch, while pcmanfm has crop for it.
    for (const Case& c : cases)
        EXPECT_EQ(murivex::pcmanfmPlacedWallpaperCommand(c.qt, "/d/w.bmp", {c.mode, 0, true}),
                  (std::vector<std::string>{c.qt ? "pcmanfm-qt" : "pcmanfm", "--set-wallpaper",
                                            "/d/w.bmp", "--wallpaper-mode", c.word}))
            << c.word;
}

// A picture for each monitor: pcmanfm gets one picture of the whole screen, each monitor's
// picture in its part, in its spanning mode; pcmanfm-qt, which has no such mode, the first
// picture for every screen, and the log says why.
TEST(PcmanfmTest, APictureForEachMonitor) {
    TempDir tmp;
    EnvGuard data("XDG_DATA_HOME", tmp.file("data"));
    EnvGuard config("XDG_CONFIG_HOME", tmp.file("config"));
    mkdir(tmp.file("bin").c_str(), 0755);
    for (const char* tool : {"pcmanfm-qt", "pcmanfm"}) {
        testsupport::writeFile(
            tmp.file("bin/") + tool,
            std::string("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '") + tmp.file("args") + "'\n");
        chmod((tmp.file("bin/") + tool).c_str(), 0755);
    }
    EnvGuard path("PATH", tmp.file("bin") + ":/usr/bin:/bin");
    testsupport::Xvfb x("640x240x24");
    ASSERT_TRUE(x.available());
    EnvGuard display("DISPLAY", x.display());
    ASSERT_NO_FATAL_FAILURE(splitIntoTwoMonitors());
    auto solid = [&](const char* name, Qt::GlobalColor colour) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(colour);
        wallpapertest::saveBmp(img, tmp.file(name));
        return tmp.file(name);
    };
    auto here = [] { return murivex::PcmanfmInstance{getpid(), "LXDE"}; };

    PcmanfmWallpaperBackend lxde(false, murivex::DesktopCopy(), here);
    // Both halves are listed here, under their RandR names, including RIGHT, which has no output;
    // the XFCE backend leaves such a monitor out.
    EXPECT_EQ(lxde.monitors(), (std::vector<WallpaperMonitor>{{"LEFT", 0, 0, 320, 240},
                                                              {"RIGHT", 320, 0, 320, 240}}));
    ASSERT_TRUE(lxde.setWallpapers({solid("red.bmp", Qt::red), solid("blue.bmp", Qt::blue)}));
    std::string copy = lxde.desktopCopy().current();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(testsupport::readFile(tmp.file("args")),
              tmp.file("bin/pcmanfm") + '\0' + "--set-wallpaper" + '\0' + copy + '\0' +
                  "--wallpaper-mode" + '\0' + "screen" + '\0');
    QImage shown(QString::fromStdString(copy), "BMP");
    ASSERT_EQ(shown.size(), QSize(640, 240));
    // (160, 120) and (480, 120) are the centres of the two 320x240 halves.
    EXPECT_EQ(QColor(shown.pixel(160, 120)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(480, 120)), QColor(Qt::blue));
    // The left one kept, the right one changed.
    ASSERT_TRUE(lxde.setWallpapers({"", solid("green.bmp", Qt::green)}));
    // The empty path keeps the left picture, yet pcmanfm is given one image of the whole screen.
    // So the backend has to build a new image with the left picture from the earlier call in it,
    // which is why the same backend object is used.
    copy = lxde.desktopCopy().current();
    shown = QImage(QString::fromStdString(copy), "BMP");
    EXPECT_EQ(QColor(shown.pixel(160, 120)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(480, 120)), QColor(Qt::green));

    PcmanfmWallpaperBackend lxqt(true, murivex::DesktopCopy(tmp.file("qt")), here);
    // Started after the lxde changes, so the single warning counted below belongs to pcmanfm-qt.
    testsupport::LogCapture log;
    // The first entry is empty, so the picture that goes to every screen is the first one actually
    // given, the blue one.
    ASSERT_TRUE(lxqt.setWallpapers({"", solid("blue.bmp", Qt::blue)}));
    copy = onlyCopy(tmp.file("qt"));
    EXPECT_EQ(testsupport::readFile(tmp.file("args")),
              tmp.file("bin/pcmanfm-qt") + '\0' + "--set-wallpaper" + '\0' + copy + '\0' +
                  "--wallpaper-mode" + '\0' + "stretch" + '\0');
    EXPECT_EQ(QColor(QImage(QString::fromStdString(copy), "BMP").pixel(4, 4)), QColor(Qt::blue));
    const auto warnings = log.warnings("murivex.wallpaper");
    ASSERT_EQ(warnings.size(), 1u) << log.dump();
    EXPECT_NE(warnings[0].find("lxqt: one picture for every screen"), std::string::npos)
        << warnings[0];
}

TEST(PcmanfmTest, ProfileFromTheDesktopsCommandLine) {
    using murivex::profileFromCommandLine;
    // The profile may be joined to the long option with =, follow as the next argument, or follow
    // -p with or without a space. Without the option the name is "default".
    EXPECT_EQ(profileFromCommandLine({"pcmanfm-qt", "--desktop", "--profile=lxqt"}), "lxqt");
    EXPECT_EQ(profileFromCommandLine({"pcmanfm", "--desktop", "--profile", "LXDE"}), "LXDE");
    EXPECT_EQ(profileFromCommandLine({"pcmanfm", "-p", "lubuntu", "--desktop"}), "lubuntu");
    EXPECT_EQ(profileFromCommandLine({"pcmanfm", "-plubuntu"}), "lubuntu");
    EXPECT_EQ(profileFromCommandLine({"pcmanfm-qt", "--desktop"}), "default");
    EXPECT_EQ(profileFromCommandLine({"pcmanfm-qt"}), "default");
}

// ---- sway: a real headless sway when it runs here ----

class SwayTest : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string runtime;
    pid_t sway = -1;
    std::string socket;
    int outputs = 1;  // headless outputs, each 320x240, side by side

    // Starts sway as user 65534, which takes the rights to change a file's owner and a process's
    // user, so in practice root. Where one of the tools is missing the test is skipped; TearDown()
    // still runs then, with sway at -1.
    void SetUp() override {
        if (runProcess({"sh", "-c",
                        "command -v sway && command -v swaymsg && command -v grim && command -v "
                        "setpriv"}) != 0)
            GTEST_SKIP() << "sway, swaymsg, grim or setpriv missing";
        // The other user has to pass through this folder to reach its runtime folder, its
        // configuration and the pictures.
        chmod(tmp.path().c_str(), 0755);
        runtime = tmp.file("run");
        mkdir(runtime.c_str(), 0700);
        ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        // Both outputs are described even when one is started; the second line then matches
        // nothing. The grey background is a colour no test picture or placement uses, so a red or
        // blue pixel comes from the backend.
        testsupport::writeFile(
            tmp.file("sway.conf"),
            "output HEADLESS-1 resolution 320x240 position 0 0 bg #808080 solid_color\n"
            "output HEADLESS-2 resolution 320x240 position 320 0 bg #808080 "
            "solid_color\n");
        chmod(tmp.file("sway.conf").c_str(), 0644);
        sway = wallpapertest::spawn(
            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
             tmp.file("sway.conf")},
            {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime, "WLR_BACKENDS=headless",
             "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
             "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)});
        // The socket's full name is not known beforehand, so the new runtime folder is searched
        // for its prefix. Its appearance also tells that sway is ready to take commands.
        testsupport::waitUntil(
            [&] {
                for (const auto& n : testsupport::listFolder(runtime))
                    if (n.rfind("sway-ipc.", 0) == 0) socket = runtime + "/" + n;
                return !socket.empty();
            },
            std::chrono::seconds(5), std::chrono::milliseconds(25));
        ASSERT_FALSE(socket.empty()) << "sway did not start";
    }
    void TearDown() override { testsupport::stopProcess(sway, 2000); }

    static int runProcess(const std::vector<std::string>& argv) {
        return testsupport::runProcess(argv, {}, 10000);
    }

    // The centre pixel of the headless output, read with grim.
    QColor centre() { return pixel(-1, -1); }
    // A pixel of it (the centre for -1, -1).
    QColor pixel(int x, int y) {
        // grim has to run as the same user as sway, since the runtime folder with the display's
        // socket is open to that user alone. Its picture covers all outputs together, so with two
        // of them x 480 lies on the second.
        std::string ppm;
        testsupport::runProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "grim", "-t", "ppm", "-"},
                                {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=wayland-1"}, 10000,
                                &ppm);
        QImage img = QImage::fromData(QByteArray::fromStdString(ppm), "PPM");
        // A failed screenshot gives an invalid colour, which equals none of the colours waited
        // for.
        if (img.isNull()) return QColor();
        return x < 0 ? QColor(img.pixel(img.width() / 2, img.height() / 2))
                     : QColor(img.pixel(x, y));
    }
};

TEST_F(SwayTest, ShowsThePictureThroughSwaymsg) {
    std::string data = tmp.file("data");
    // Both folders are made beforehand with mode 0755. The program makes a missing data folder
    // with mode 0700, and sway's user could not read a copy inside it.
    mkdir(data.c_str(), 0755);
    mkdir((data + "/murivex").c_str(), 0755);  // readable by the sway user
    EnvGuard dataEnv("XDG_DATA_HOME", data);
    EnvGuard sock("SWAYSOCK", socket);
    std::string source = smallBmp(tmp, "pic.bmp_mv");
    chmod(source.c_str(), 0644);
    SwayWallpaperBackend backend;
    // Success means sway took the command; the picture appears some time later, so the pixel is
    // waited for and not read once.
    ASSERT_TRUE(backend.setWallpaper(source));
    EXPECT_TRUE(testsupport::waitForColour(
        "the centre of the output", [&] { return centre(); }, QColor(Qt::red), 0));
}

// The chosen mode and colour reach sway: a small picture centred on the colour.
TEST_F(SwayTest, ChosenPlacementShowsOnTheOutput) {
    std::string data = tmp.file("data");
    mkdir(data.c_str(), 0755);
    mkdir((data + "/murivex").c_str(), 0755);
    EnvGuard dataEnv("XDG_DATA_HOME", data);
    EnvGuard sock("SWAYSOCK", socket);
    std::string source = smallBmp(tmp, "pic.bmp_mv");
    chmod(source.c_str(), 0644);
    SwayWallpaperBackend backend;
    backend.setPlacement({PlacementMode::Center, 0x0000FF, true});
    ASSERT_TRUE(backend.setWallpaper(source));
    EXPECT_TRUE(testsupport::waitForColour(
        "the centre of the output", [&] { return centre(); }, QColor(Qt::red), 0));
    // The 8x8 picture covers x 156 to 163 and y 116 to 123 of the 320x240 output, so (5, 5) shows
    // the placement colour. A mode that fills the output would show red here.
    EXPECT_TRUE(testsupport::waitForColour(
        "the output's corner", [&] { return pixel(5, 5); }, QColor(Qt::blue), 0));
}

class SwayTwoOutputsTest : public SwayTest {
  protected:
    // The count has to be set before the base class runs, as its SetUp() passes it to sway at the
    // start.
    void SetUp() override {
        outputs = 2;
        SwayTest::SetUp();
    }
};

// Two outputs, a picture each, then only the second changes; each keeps its own copy.
TEST_F(SwayTwoOutputsTest, EachOutputShowsItsOwnPicture) {
    std::string data = tmp.file("data");
    mkdir(data.c_str(), 0755);
    mkdir((data + "/murivex").c_str(), 0755);
    EnvGuard dataEnv("XDG_DATA_HOME", data);
    EnvGuard sock("SWAYSOCK", socket);
    auto solid = [&](const char* name, Qt::GlobalColor colour) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(colour);
        const std::string path = tmp.file(name);
        wallpapertest::saveBmp(img, path);
        chmod(path.c_str(), 0644);
        return path;
    };
    SwayWallpaperBackend backend;
    const std::vector<WallpaperMonitor> monitors = backend.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    // The names are given by sway's headless backend and the positions come from the configuration
    // file, which puts the second output at x 320.
    EXPECT_EQ(monitors[0], (WallpaperMonitor{"HEADLESS-1", 0, 0, 320, 240}));
    EXPECT_EQ(monitors[1], (WallpaperMonitor{"HEADLESS-2", 320, 0, 320, 240}));
    // The copies' folders are made as the program's user; sway's user reads them.
    for (const auto& m : monitors) mkdir((data + "/murivex/output-" + m.name).c_str(), 0755);
    ASSERT_TRUE(backend.setWallpapers({solid("red.bmp", Qt::red), solid("blue.bmp", Qt::blue)}));
    EXPECT_TRUE(testsupport::waitForColour(
        "the first output", [&] { return pixel(160, 120); }, QColor(Qt::red), 0));
    EXPECT_TRUE(testsupport::waitForColour(
        "the second output", [&] { return pixel(480, 120); }, QColor(Qt::blue), 0));
    ASSERT_TRUE(backend.setWallpapers({"", solid("green.bmp", Qt::green)}));
    EXPECT_TRUE(testsupport::waitForColour(
        "the second output", [&] { return pixel(480, 120); }, QColor(Qt::green), 0));
    // Looked at after the second output has turned green: before that, a change wrongly sent to
    // both outputs might not have appeared yet and would be missed.
    EXPECT_TRUE(testsupport::waitForColour(
        "the first output", [&] { return pixel(160, 120); }, QColor(Qt::red), 0));
}

TEST_F(SwayTest, AnUnsafeDataFolderIsRefusedAndRunsNothing) {
    std::string marker = tmp.file("ran");
    // A folder name that would run a command if sway ever expanded it.
    std::string data = tmp.file("x$(touch " + marker + ")");
    // The marker's path contains slashes, so this name stands for several nested folders, none of
    // which exists at the start.
    EnvGuard dataEnv("XDG_DATA_HOME", data);
    EnvGuard sock("SWAYSOCK", socket);
    SwayWallpaperBackend backend;
    // The source picture is a good one, so the refusal comes from the folder's name, and the
    // listing below shows that no copy was left in it.
    EXPECT_FALSE(backend.setWallpaper(smallBmp(tmp)));
    // A fixed wait, not a poll: nothing is to happen, and this is the time a command sway
    // were made to run would get to leave its marker.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(testsupport::fileExists(marker));
    EXPECT_TRUE(testsupport::listFolder(data + "/murivex").empty());
}

}  // namespace
