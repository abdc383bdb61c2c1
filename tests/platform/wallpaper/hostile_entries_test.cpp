// SPDX-License-Identifier: MIT
// Entries that name no regular file (a FIFO, a device, a folder, a socket, a dangling
// link, an unreadable file) reach every backend: each refuses at once, reads nothing
// that could block or never end, and changes nothing.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <sys/stat.h>
#include <QImage>
#include <filesystem>
#include <map>
#include <memory>

#include "helpers.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/desktop_copy.h"
#include "platform/wallpaper/run_tool.h"
#include "platform/wallpaper/x11/x11_wallpaper.h"
#include "support/env_guard.h"
#include "support/hostile.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

using namespace murivex;
using testsupport::hostileEntries;
using testsupport::inChild;
using testsupport::TempDir;

namespace {

TEST(HostileEntries, PathBackendsRefuseAndMakeNoCopy) {
    TempDir dir, copies;
    for (const auto& e : hostileEntries(dir, ".bmp")) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(
            inChild([&] { return std::string(pictureProblem(e.path).empty() ? "yes" : "no"); }),
            "no");
        EXPECT_EQ(inChild([&] { return DesktopCopy(copies.path()).make(e.path); }), "");
        EXPECT_EQ(inChild([&] { return copyExtensionFor(e.path); }), "");
        EXPECT_TRUE(testsupport::listFolder(copies.path()).empty());
    }
}

// Each monitor's picture composed into one (GNOME, LXDE with a picture for each monitor):
// an entry that is no regular file, beside a good one, is refused at once with why.
TEST(HostileEntries, MonitorPicturesComposerRefusesAndReadsNothing) {
    TempDir dir, out;
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    const std::string good = dir.file("good.bmp");
    wallpapertest::saveBmp(green, good);
    const std::vector<WallpaperMonitor> monitors{{"LEFT", 0, 0, 16, 8}, {"RIGHT", 16, 0, 16, 8}};
    const std::string composed = out.file("desktop.bmp_mv");
    for (const auto& e : hostileEntries(dir, ".bmp")) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(inChild([&] {
                      const std::string why =
                          composeMonitorPictures(monitors, {good, e.path}, Placement{}, composed);
                      return why.find(e.path) != std::string::npos ? std::string("refused")
                                                                   : "got: " + why;
                  }),
                  "refused");
        EXPECT_FALSE(testsupport::fileExists(composed));
    }
}

xcb_pixmap_t rootPixmap(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_XROOTPMAP_ID";
    auto atom = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr),
        &std::free);
    xcb_pixmap_t shown = XCB_NONE;
    if (atom && atom->atom != XCB_NONE) {
        auto r = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_ANY, 0, 1),
                                   nullptr),
            &std::free);
        if (r && xcb_get_property_value_length(r.get()) == 4)
            shown = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(r.get()));
    }
    xcb_disconnect(c);
    return shown;
}

TEST(HostileEntries, X11BackendRefusesAndKeepsThePicture) {
    testsupport::Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    TempDir dir;
    QImage green(32, 24, QImage::Format_RGB32);
    green.fill(Qt::green);
    const std::string good = dir.file("good.bmp");
    wallpapertest::saveBmp(green, good);
    {
        X11WallpaperBackend backend(x.display());
        ASSERT_TRUE(backend.setWallpaper(good));
    }
    const xcb_pixmap_t shown = rootPixmap(x.display());
    ASSERT_NE(shown, xcb_pixmap_t(XCB_NONE));
    for (const auto& e : hostileEntries(dir, ".bmp")) {
        SCOPED_TRACE(e.what);
        // In this process (a fork here could inherit a lock held by another thread):
        // without its guard the open would block and the test run out of time.
        X11WallpaperBackend backend(x.display());
        EXPECT_FALSE(backend.setWallpaper(e.path));
        EXPECT_EQ(rootPixmap(x.display()), shown);
    }
}

// Names holding quotes, blanks, $, backticks, backslashes, ';', a line break and bytes
// that are no UTF-8 reach the backends unchanged: the picture is shown, the desktop
// gets a copy of exactly those bytes under a plain name, and nothing is executed.
TEST(HostileNames, PassThroughTheBackendsAndRunNothing) {
    TempDir tmp;
    // Whatever ran a name as a command would leave this file in the working folder.
    struct InFolder {
        std::string previous = std::filesystem::current_path().string();
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(previous); }
    } inTmp(tmp.path());
    const std::string trap = tmp.file("pwned");
    const std::string nasty = "it's \"q\" $(touch pwned) `touch pwned` a\\b; c\nd \xff\xfe";
    const std::string folder = tmp.file(nasty);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string picture = folder + "/" + nasty + ".bmp";
    QImage blue(16, 12, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    wallpapertest::saveBmp(blue, picture);
    const std::string bytes = testsupport::readFile(picture);

    testsupport::Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    {
        X11WallpaperBackend backend(x.display());
        EXPECT_TRUE(backend.setWallpaper(picture));
    }

    testsupport::EnvGuard keyfile("GSETTINGS_BACKEND", std::string("keyfile"));
    testsupport::EnvGuard config("XDG_CONFIG_HOME", tmp.file("config"));
    testsupport::EnvGuard data("XDG_DATA_HOME", tmp.file("data"));
    for (GsettingsDesktop desktop : {GsettingsDesktop::Gnome, GsettingsDesktop::Mate}) {
        GsettingsWallpaperBackend backend(desktop);
        SCOPED_TRACE(backend.name());
        ASSERT_TRUE(backend.setWallpaper(picture));
        const auto copies = testsupport::listFolder(backend.desktopCopy().folder());
        ASSERT_EQ(copies.size(), 1u);
        const std::string copy = backend.desktopCopy().folder() + "/" + copies[0];
        EXPECT_TRUE(isSafePathText(copies[0])) << copies[0];
        EXPECT_EQ(testsupport::readFile(copy), bytes);
        const char* schema = desktop == GsettingsDesktop::Gnome ? "org.gnome.desktop.background"
                                                                : "org.mate.background";
        const char* key = desktop == GsettingsDesktop::Gnome ? "picture-uri" : "picture-filename";
        const std::string stored =
            wallpapertest::parseGVariantString(runTool({"gsettings", "get", schema, key}).out);
        EXPECT_EQ(stored, desktop == GsettingsDesktop::Gnome ? fileUriFor(copy) : copy);
    }
    EXPECT_FALSE(testsupport::fileExists(trap)) << "a name was run as a command";
    EXPECT_EQ(testsupport::readFile(picture), bytes);
}

// Damaged and unusual bitmaps handed to the X11 backend, which decodes them itself
// (the same files seed the bitmap reader's fuzz target): each is shown or refused,
// never a crash or a read past the file (the sanitizer build runs this too).
TEST(HostileBitmaps, X11BackendShowsOrRefusesEach) {
    testsupport::Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    const std::string folder = MURIVEX_SOURCE_DIR "/fuzz/corpus/bmp_reader";
    const std::map<std::string, std::string> expected{
        {"rgb24-bottom-up.bmp", "shown"},
        {"rgb24-top-down.bmp", "shown"},
        {"rgb32.bmp", "shown"},
        {"pal8-256.bmp", "shown"},
        {"pal8-four-colours-index-out-of-range.bmp", "shown"},
        {"rle8.bmp", "shown"},
        {"rgb16.bmp", "shown"},
        {"truncated-header.bmp", "refused"},
        {"huge-dimensions.bmp", "refused"},
        {"height-int-min.bmp", "refused"},
    };
    X11WallpaperBackend backend(x.display());
    int tried = 0;
    for (const auto& name : testsupport::listFolder(folder)) {
        SCOPED_TRACE(name);
        // In this process: every one of them is a regular file, nothing here can block.
        const std::string result = backend.setWallpaper(folder + "/" + name) ? "shown" : "refused";
        // The others may go either way; that they come back at all (and, under the
        // sanitizers, without a read past the file) is what they test.
        if (auto it = expected.find(name); it != expected.end()) {
            EXPECT_EQ(result, it->second);
        }
        ++tried;
    }
    EXPECT_GE(tried, int(expected.size()));
}

}  // namespace
