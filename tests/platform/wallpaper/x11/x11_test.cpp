// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "helpers.h"
#include "platform/bitmap/row_sink.h"
#include "platform/system/error.h"
#include "platform/wallpaper/x11/row_collector.h"
#include "platform/wallpaper/x11/scale.h"
#include "platform/wallpaper/x11/show.h"
#include "platform/wallpaper/x11/x11_wallpaper.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "x11/job_helpers.h"

using namespace murivex;
using testsupport::TempDir;
using testsupport::Xvfb;
using wallpapertest::conversionJob;
using wallpapertest::RowsTaken;

namespace {

// A picture of vertical (or horizontal) bands of these colours, equally wide.
QImage bands(int w, int h, const std::vector<QColor>& colours, bool vertical = true) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    int n = static_cast<int>(colours.size());
    for (int i = 0; i < n; ++i) {
        if (vertical)
            p.fillRect(i * w / n, 0, (i + 1) * w / n - i * w / n, h,
                       colours[static_cast<size_t>(i)]);
        else
            p.fillRect(0, i * h / n, w, (i + 1) * h / n - i * h / n,
                       colours[static_cast<size_t>(i)]);
    }
    return img;
}

// Reads the X server back: the root window, the root pixmap properties, pixmaps.
class XReader {
  public:
    explicit XReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~XReader() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    // The root window as the user sees it, in 0xRRGGBB.
    QImage root() { return grab(screen_->root); }
    QImage grab(xcb_drawable_t d) {
        auto geo = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, d), nullptr), &std::free);
        if (!geo) return {};
        auto r = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>(
            xcb_get_image_reply(
                c_,
                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, d, 0, 0, geo->width, geo->height, ~0u),
                nullptr),
            &std::free);
        if (!r) return {};
        QImage img(geo->width, geo->height, QImage::Format_RGB32);
        const uint8_t* data = xcb_get_image_data(r.get());
        const int bpp = xcb_get_image_data_length(r.get()) / (geo->width * geo->height);
        const int stride = xcb_get_image_data_length(r.get()) / geo->height;
        for (int y = 0; y < geo->height; ++y)
            for (int x = 0; x < geo->width; ++x) {
                const uint8_t* p = data + y * stride + x * bpp;
                uint32_t v = 0;
                std::memcpy(&v, p, static_cast<size_t>(bpp));
                if (bpp == 2) {  // 5-6-5
                    int r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
                    v = static_cast<uint32_t>(((r5 * 255 + 15) / 31) << 16 |
                                              ((g6 * 255 + 31) / 63) << 8 | ((b5 * 255 + 15) / 31));
                }
                img.setPixel(x, y, 0xFF000000u | (v & 0xFFFFFFu));
            }
        return img;
    }
    xcb_pixmap_t property(const char* name) {
        auto a = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
            xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 1, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        if (!a || a->atom == XCB_NONE) return XCB_NONE;
        auto r = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, screen_->root, a->atom, XCB_ATOM_ANY, 0, 1), nullptr),
            &std::free);
        if (!r || r->type != XCB_ATOM_PIXMAP || xcb_get_property_value_length(r.get()) != 4)
            return XCB_NONE;
        return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(r.get()));
    }
    bool exists(xcb_drawable_t d) {
        xcb_generic_error_t* e = nullptr;
        auto geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, d), &e);
        std::free(e);
        bool found = geo != nullptr;
        std::free(geo);
        return found;
    }

  private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
};

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255),
    kYellow(255, 255, 0);

QColor at(const QImage& img, int x, int y) {
    return QColor(img.pixel(x, y));
}

// A RandR monitor of that name and geometry (xrandr's "W/mmxH/mm+X+Y") on `output`; the
// exit status of xrandr.
int setMonitor(const std::string& display, const char* name, const char* geometry,
               const char* output) {
    return testsupport::runProcess({"xrandr", "--setmonitor", name, geometry, output},
                                   {"DISPLAY=" + display}, 10000);
}

class X11Test : public ::testing::Test {
  protected:
    TempDir tmp;
};

TEST_F(X11Test, FillsCropsAndCentresPicturesReadByContent) {
    Xvfb x("640x480x24");
    ASSERT_TRUE(x.available());
    X11WallpaperBackend backend(x.display());
    XReader xr(x.display());
    ASSERT_TRUE(xr.ok());
    struct Case {
        const char* what;
        QImage picture;
        std::vector<std::pair<QPoint, QColor>> expect;
        const char* format = "BMP";
    } cases[] = {
        // 4:1 on 4:3: the middle third shows (the edges of bands 2 and 3), full height.
        {"wide picture, cropped left and right",
         bands(400, 100, {kRed, kGreen, kBlue, kWhite}),
         {{{5, 5}, kGreen},
          {{5, 475}, kGreen},
          {{300, 240}, kGreen},
          {{340, 240}, kBlue},
          {{634, 240}, kBlue}}},
        // 1:4 on 4:3: the middle band of rows shows, full width.
        {"tall picture, cropped top and bottom",
         bands(100, 400, {kRed, kGreen, kBlue, kWhite}, false),
         {{{320, 4}, kGreen}, {{5, 200}, kGreen}, {{320, 280}, kBlue}, {{634, 476}, kBlue}}},
        // Smaller than the screen and of the same aspect: grown to the whole screen.
        {"small picture, grown",
         bands(32, 24, {kYellow, kBlue}),
         {{{4, 4}, kYellow}, {{300, 470}, kYellow}, {{340, 10}, kBlue}, {{636, 476}, kBlue}}},
        // An 8-bit BMP with a colour table, as the converter writes for 8-bit screens.
        {"8-bit bitmap with a palette",
         bands(400, 100, {kRed, kGreen, kBlue, kWhite}).convertToFormat(QImage::Format_Indexed8),
         {{{5, 5}, kGreen}, {{300, 240}, kGreen}, {{340, 240}, kBlue}, {{634, 240}, kBlue}}},
        // A PNG behind the same name: still read by its content.
        {"PNG content behind a BMP name",
         bands(32, 24, {kYellow, kBlue}),
         {{{4, 4}, kYellow}, {{636, 476}, kBlue}},
         "PNG"},
    };
    for (auto& c : cases) {
        std::string file = tmp.file("bitmap.bmp_mv");  // a BMP by content, not by name
        if (std::strcmp(c.format, "BMP") == 0)
            wallpapertest::saveBmp(c.picture, file);
        else
            ASSERT_TRUE(c.picture.save(QString::fromStdString(file), c.format));
        ASSERT_TRUE(backend.setWallpaper(file)) << c.what;
        QImage root = xr.root();
        ASSERT_EQ(root.size(), QSize(640, 480));
        for (auto& [pt, colour] : c.expect)
            EXPECT_EQ(at(root, pt.x(), pt.y()), colour)
                << c.what << " at " << pt.x() << "," << pt.y();
        // No band from the cropped-off parts shows anywhere on the edges.
        for (int y = 0; y < 480; y += 7) {
            EXPECT_NE(at(root, 0, y), kRed) << c.what;
            EXPECT_NE(at(root, 639, y), kWhite) << c.what;
        }
    }
}

TEST_F(X11Test, EachRandRMonitorIsFilledOnItsOwn) {
    Xvfb x("1920x1080x24");
    ASSERT_TRUE(x.available());
    ASSERT_EQ(setMonitor(x.display(), "LEFT", "960/254x1080/286+0+0", "screen"), 0);
    ASSERT_EQ(setMonitor(x.display(), "RIGHT", "960/254x1080/286+960+0", "none"), 0);
    std::string file = tmp.file("bitmap.bmp_mv");
    wallpapertest::saveBmp(bands(400, 100, {kRed, kGreen, kBlue, kWhite}), file);
    X11WallpaperBackend backend(x.display());
    ASSERT_TRUE(backend.setWallpaper(file));
    QImage root = XReader(x.display()).root();
    // Each half shows the middle of the picture: green left, blue right, twice. One
    // fill over the whole screen would show blue at x = 970.
    EXPECT_EQ(at(root, 10, 540), kGreen);
    EXPECT_EQ(at(root, 950, 540), kBlue);
    EXPECT_EQ(at(root, 970, 540), kGreen);
    EXPECT_EQ(at(root, 1910, 540), kBlue);
    EXPECT_EQ(at(root, 970, 5), kGreen);
}

// A 16:9 drawing with only a view box, on two 960 x 1080 monitors: each is filled, the
// middle of the drawing showing, with no bars above and below (it is drawn in its own
// shape to cover a monitor, not into the monitor's shape).
TEST_F(X11Test, ADrawingFillsEachMonitorInItsOwnShape) {
    Xvfb x("1920x1080x24");
    ASSERT_TRUE(x.available());
    ASSERT_EQ(setMonitor(x.display(), "LEFT", "960/254x1080/286+0+0", "screen"), 0);
    ASSERT_EQ(setMonitor(x.display(), "RIGHT", "960/254x1080/286+960+0", "none"), 0);
    const std::string file = tmp.file("drawing.svg");
    std::ofstream(file) << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1920 1080'>"
                           "<rect width='480' height='1080' fill='#f00'/>"
                           "<rect x='480' width='480' height='1080' fill='#0f0'/>"
                           "<rect x='960' width='480' height='1080' fill='#00f'/>"
                           "<rect x='1440' width='480' height='1080' fill='#fff'/></svg>";
    X11WallpaperBackend backend(x.display());
    ASSERT_TRUE(backend.setWallpaper(file));
    const QImage root = XReader(x.display()).root();
    for (int left : {0, 960}) {
        for (int y : {2, 540, 1077}) {
            EXPECT_EQ(at(root, left + 10, y), kGreen) << left << "," << y;
            EXPECT_EQ(at(root, left + 950, y), kBlue) << left << "," << y;
        }
    }
}

TEST_F(X11Test, PropertiesNameTheKeptPixmapAndTheOldOneIsFreed) {
    Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    XReader xr(x.display());
    std::string a = tmp.file("a.bmp_mv"), b = tmp.file("b.bmp_mv");
    wallpapertest::saveBmp(bands(64, 48, {kRed}), a);
    wallpapertest::saveBmp(bands(64, 48, {kBlue}), b);

    xcb_pixmap_t first;
    {
        X11WallpaperBackend backend(x.display());
        ASSERT_TRUE(backend.setWallpaper(a));
        first = xr.property("_XROOTPMAP_ID");
        ASSERT_NE(first, static_cast<xcb_pixmap_t>(XCB_NONE));
        EXPECT_EQ(xr.property("ESETROOT_PMAP_ID"), first);
    }
    // The backend and its connections are gone, as at program exit: the pixmap stays
    // and still holds the picture.
    ASSERT_TRUE(xr.exists(first));
    EXPECT_EQ(at(xr.grab(first), 100, 100), kRed);
    EXPECT_EQ(at(xr.root(), 100, 100), kRed);

    X11WallpaperBackend backend(x.display());
    ASSERT_TRUE(backend.setWallpaper(b));
    xcb_pixmap_t second = xr.property("_XROOTPMAP_ID");
    EXPECT_NE(second, first);
    EXPECT_EQ(xr.property("ESETROOT_PMAP_ID"), second);
    EXPECT_FALSE(xr.exists(first)) << "the previous setter's pixmap was not freed";
    EXPECT_EQ(at(xr.root(), 100, 100), kBlue);
    // Setting again in the same process frees our own previous pixmap too.
    ASSERT_TRUE(backend.setWallpaper(a));
    EXPECT_FALSE(xr.exists(second));
    EXPECT_EQ(at(xr.root(), 100, 100), kRed);

    // A pixmap named by only one of the properties belongs to someone else: kept.
    xcb_connection_t* other = xcb_connect(x.display().c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    xcb_pixmap_t foreign = xcb_generate_id(other);
    xcb_create_pixmap(other, s->root_depth, foreign, s->root, 8, 8);
    xcb_intern_atom_reply_t* at1 =
        xcb_intern_atom_reply(other, xcb_intern_atom(other, 0, 13, "_XROOTPMAP_ID"), nullptr);
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, s->root, at1->atom, XCB_ATOM_PIXMAP, 32, 1,
                        &foreign);
    std::free(at1);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    ASSERT_TRUE(backend.setWallpaper(b));
    EXPECT_TRUE(xr.exists(foreign));
    xcb_disconnect(other);
}

// The clients on the server besides its own and xrestop, and the pixmaps and graphics
// contexts they hold between them.
struct ServerClients {
    int clients = 0, pixmaps = 0, gcs = 0;
    std::string report;
};

ServerClients serverClients(const std::string& display) {
    ServerClients c;
    EXPECT_EQ(testsupport::runProcess({"xrestop", "-b", "-m", "1"}, {"DISPLAY=" + display}, 10000,
                                      &c.report),
              0);
    // Blocks start with "N - name ( PID: ... ):"; skip xrestop's and the server's own
    // (resource base 0, listed in no fixed place).
    std::istringstream lines(c.report);
    std::string line;
    bool counted = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '\t') {
            counted = line.find("xrestop") == std::string::npos;
            if (counted) ++c.clients;
        } else if (counted && line.find("res_base") != std::string::npos &&
                   std::stoul(line.substr(line.find(':') + 1), nullptr, 16) == 0) {
            counted = false;
            --c.clients;
        } else if (counted && line.find("pixmaps") != std::string::npos) {
            c.pixmaps += std::stoi(line.substr(line.find(':') + 1));
        } else if (counted && line.find("GCs") != std::string::npos) {
            c.gcs += std::stoi(line.substr(line.find(':') + 1));
        }
    }
    return c;
}

// After several program runs one client is left on the server: the keeper of the
// current pixmap, with that pixmap and nothing else.
TEST_F(X11Test, SeveralRunsLeaveOneRetainedPixmap) {
    Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    std::string file = tmp.file("bitmap.bmp_mv");
    wallpapertest::saveBmp(bands(64, 48, {kRed, kBlue}), file);
    for (int run = 0; run < 3; ++run) {
        X11WallpaperBackend backend(x.display());
        ASSERT_TRUE(backend.setWallpaper(file));
    }
    const ServerClients c = serverClients(x.display());
    EXPECT_EQ(c.clients, 1) << c.report;
    EXPECT_EQ(c.pixmaps, 1) << c.report;
    EXPECT_EQ(c.gcs, 0) << c.report;
}

// A run that ends after its change keeps the pixmap by its own connection's end: the
// root shows each picture, the properties name a pixmap that outlives the run, the one
// before is freed, whether the runs end after one change or make two (the second on a
// connection of its own again), and whether a window's backend comes between them. At
// the end one client is left, holding the pixmap alone.
TEST_F(X11Test, RunsThatEndAfterTheirChangeKeepOnePixmapEach) {
    Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    XReader xr(x.display());
    const std::string red = tmp.file("red.bmp_mv"), blue = tmp.file("blue.bmp_mv");
    wallpapertest::saveBmp(bands(64, 48, {kRed}), red);
    wallpapertest::saveBmp(bands(64, 48, {kBlue}), blue);
    xcb_pixmap_t before = XCB_NONE;
    const auto shown = [&](const std::string& path, const QColor& colour, bool runEnds,
                           int changes) {
        X11WallpaperBackend backend(x.display(), {.runEndsAfterChange = runEnds});
        for (int i = 0; i < changes; ++i) {
            ASSERT_TRUE(backend.setWallpaper(i % 2 ? red : path));
            const xcb_pixmap_t now = xr.property("_XROOTPMAP_ID");
            ASSERT_NE(now, static_cast<xcb_pixmap_t>(XCB_NONE));
            EXPECT_EQ(xr.property("ESETROOT_PMAP_ID"), now);
            if (before != XCB_NONE) {
                EXPECT_FALSE(xr.exists(before));
            }
            before = now;
            EXPECT_EQ(at(xr.root(), 100, 100), i % 2 ? kRed : colour);
        }
    };
    shown(red, kRed, true, 1);
    shown(blue, kBlue, true, 1);
    ASSERT_TRUE(xr.exists(before)) << "the pixmap outlives its run";
    EXPECT_EQ(at(xr.grab(before), 100, 100), kBlue);
    shown(blue, kBlue, true, 2);
    shown(blue, kBlue, false, 1);
    shown(red, kRed, true, 1);
    const ServerClients c = serverClients(x.display());
    EXPECT_EQ(c.clients, 2) << c.report;  // this test's own reader, and the keeper
    EXPECT_EQ(c.pixmaps, 1) << c.report;
    EXPECT_EQ(c.gcs, 0) << c.report;
}

// The shared memory segments this process made that the system still holds.
int ownSharedMemorySegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the header
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, id, perms, size;
        long cpid = 0;
        fields >> key >> id >> perms >> size >> cpid;
        if (cpid == static_cast<long>(::getpid())) ++n;
    }
    return n;
}

// Crossfades, for a window that goes on and for runs that end after their change, leave
// nothing of theirs: no shared memory segment (not even while the window's backend lives
// on) and, on the server, the one keeper with its one pixmap and no graphics context.
TEST_F(X11Test, CrossfadesLeaveNoSegmentGraphicsContextOrPixmapBehind) {
    Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    const std::string red = tmp.file("red.bmp_mv"), blue = tmp.file("blue.bmp_mv");
    wallpapertest::saveBmp(bands(64, 48, {kRed}), red);
    wallpapertest::saveBmp(bands(64, 48, {kBlue}), blue);
    {
        X11WallpaperBackend window(x.display());
        ASSERT_TRUE(window.setWallpaper(red));
        window.setTransition(150);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(window.setWallpaper(i % 2 ? red : blue));
            EXPECT_GT(window.lastFadeFrames(), 0);
            EXPECT_EQ(ownSharedMemorySegments(), 0) << "after fade " << i;
        }
        EXPECT_EQ(at(XReader(x.display()).root(), 100, 100), kBlue);
    }
    for (int run = 0; run < 3; ++run) {
        X11WallpaperBackend backend(x.display(), {.runEndsAfterChange = true});
        backend.setTransition(150);
        ASSERT_TRUE(backend.setWallpaper(run % 2 ? blue : red));
        EXPECT_GT(backend.lastFadeFrames(), 0);
    }
    EXPECT_EQ(ownSharedMemorySegments(), 0);
    const ServerClients c = serverClients(x.display());
    EXPECT_EQ(c.clients, 1) << c.report;
    EXPECT_EQ(c.pixmaps, 1) << c.report;
    EXPECT_EQ(c.gcs, 0) << c.report;
    EXPECT_EQ(at(XReader(x.display()).root(), 100, 100), kRed);
}

TEST_F(X11Test, UnreadablePicturesAreRefusedAndChangeNothing) {
    Xvfb x("320x240x24");
    ASSERT_TRUE(x.available());
    X11WallpaperBackend backend(x.display());
    XReader xr(x.display());
    std::string good = tmp.file("good.bmp_mv");
    wallpapertest::saveBmp(bands(64, 48, {kGreen}), good);
    ASSERT_TRUE(backend.setWallpaper(good));
    xcb_pixmap_t shown = xr.property("_XROOTPMAP_ID");

    std::string damaged = tmp.file("bitmap.bmp_mv");
    std::string bytes = testsupport::readFile(good);
    testsupport::writeFile(damaged, bytes.substr(0, 30));  // header cut short
    std::string garbage = tmp.file("garbage.bmp");
    testsupport::writeFile(garbage, "this is no picture at all");
    for (const auto& path : {damaged, garbage, tmp.file("missing.bmp"), std::string()}) {
        EXPECT_FALSE(backend.setWallpaper(path)) << path;
        EXPECT_EQ(xr.property("_XROOTPMAP_ID"), shown);
    }
    EXPECT_EQ(at(xr.root(), 10, 10), kGreen);
}

TEST_F(X11Test, RowsFromTheDecoderGiveTheSamePictureAsTheFile) {
    Xvfb x("800x600x24");
    ASSERT_TRUE(x.available());
    XReader xr(x.display());
    X11WallpaperBackend backend(x.display());
    // A picture with detail everywhere, larger than the screen, another aspect.
    QImage pic(1531, 907, QImage::Format_RGB888);
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            pic.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
    const std::string png = tmp.file("detail.png"), file = tmp.file("bitmap.bmp_mv");
    ASSERT_TRUE(pic.save(QString::fromStdString(png), "PNG"));
    wallpapertest::saveBmp(pic, file);

    {
        RowsTaken rows;
        ASSERT_TRUE(backend.setWallpaper(file));
        EXPECT_FALSE(rows.said());
    }
    const QImage fromFile = xr.root();
    wallpapertest::saveBmp(bands(10, 10, {kRed}), tmp.file("other.bmp"));
    ASSERT_TRUE(backend.setWallpaper(tmp.file("other.bmp")));

    // The decoder writes the bitmap and hands its rows over as it does: they are shown.
    {
        RowsTaken rows;
        ASSERT_TRUE(backend.setWallpaper(conversionJob(png, file)));
        EXPECT_TRUE(rows.said());
    }
    EXPECT_EQ(xr.root(), fromFile);
    EXPECT_EQ(QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB888), pic);

    // A decoder that fails partway (a file cut short): the failure propagates, the screen
    // keeps what it showed, and no bitmap is left.
    const std::string cut = tmp.file("cut.png");
    const std::string bytes = testsupport::readFile(png);
    testsupport::writeFile(cut, bytes.substr(0, bytes.size() / 2));
    const xcb_pixmap_t shown = xr.property("_XROOTPMAP_ID");
    EXPECT_THROW(backend.setWallpaper(conversionJob(cut, file)), PlatformError);
    EXPECT_EQ(xr.property("_XROOTPMAP_ID"), shown);
    EXPECT_EQ(xr.root(), fromFile);
    EXPECT_FALSE(testsupport::fileExists(file));
}

// The screen image goes up into its pixmap while the picture is still being decoded:
// most of it is on the server by the time the last row arrives, and what is shown is
// what the file gives. Rows abandoned after part of them went up (a decoder that failed,
// rows that stopped short) leave no pixmap, graphics context or client behind, whichever
// connection would have kept the pixmap.
TEST_F(X11Test, RowsGoUpAsTheyComeAndAnAbandonedUploadLeavesNothing) {
    Xvfb x("800x600x24");
    ASSERT_TRUE(x.available());
    XReader xr(x.display());
    QImage pic(1600, 1200, QImage::Format_RGB888);
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            pic.setPixel(x, y, qRgb((x * 5 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
    const std::string file = tmp.file("bitmap.bmp_mv");
    wallpapertest::saveBmp(pic, file);
    const auto feed = [&](RowSink* sink, int rows, bool ok) {
        ASSERT_NE(sink, nullptr);
        sink->begin(pic.width(), pic.height());
        for (int y = 0; y < rows; ++y) sink->row(y, pic.constScanLine(y));
        sink->end(ok);
    };

    // Straight into the collector: the upload it started has most rows before publishing.
    {
        xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
        const xcb_screen_t* s = screenOf(c, 0);
        ScreenLayout layout;
        PixelFormat f;
        ASSERT_TRUE(queryScreenLayout(c, s, layout));
        ASSERT_TRUE(pixelFormatFor(c, s, f));
        X11RowCollector collector(layout, {}, f);
        collector.setUploadStarter([&](int width, int height, std::size_t stride) {
            return std::make_unique<PixmapUpload>(x.display(), c, s, f, width, height, stride,
                                                  PixmapKeeper::OwnConnection);
        });
        feed(&collector, pic.height(), true);
        std::vector<std::vector<std::uint8_t>> pictures;
        ScreenImage image;
        std::unique_ptr<PixmapUpload> upload;
        ASSERT_TRUE(collector.take(pictures, &image, &upload));
        ASSERT_NE(upload, nullptr);
        // Only a band of the screen image waited for the server at any time.
        EXPECT_GT(image.bandRows, 0);
        EXPECT_LT(image.bandRows, image.height);
        EXPECT_GE(upload->rowsPut(), image.height / 2);
        EXPECT_LT(upload->rowsPut(), image.height);  // the last band waits for publish()
        ASSERT_TRUE(upload->publish(image));
        upload.reset();
        xcb_disconnect(c);
    }
    const QImage streamed = xr.root();

    const std::string png = tmp.file("pic.png"), cut = tmp.file("cut.png");
    ASSERT_TRUE(pic.save(QString::fromStdString(png), "PNG"));
    const std::string bytes = testsupport::readFile(png);
    testsupport::writeFile(cut, bytes.substr(0, bytes.size() * 3 / 4));
    const std::string bitmap = tmp.file("converted.bmp_mv");
    for (const bool runEnds : {false, true}) {
        SCOPED_TRACE(runEnds ? "a run that ends after its change" : "a window");
        {
            X11WallpaperBackend backend(x.display(), {.runEndsAfterChange = runEnds});
            ASSERT_TRUE(backend.setWallpaper(file));
            EXPECT_EQ(xr.root(), streamed);
            // Three quarters of the rows came, then the decoder failed.
            const xcb_pixmap_t shown = xr.property("_XROOTPMAP_ID");
            EXPECT_THROW(backend.setWallpaper(conversionJob(cut, bitmap)), PlatformError);
            EXPECT_EQ(xr.property("_XROOTPMAP_ID"), shown);
            {
                RowsTaken rows;
                ASSERT_TRUE(backend.setWallpaper(conversionJob(png, bitmap)));
                EXPECT_TRUE(rows.said());
            }
            EXPECT_EQ(xr.root(), streamed);

            // A small picture, grown as its last row comes, goes up the same way.
            const QImage small = pic.scaled(40, 30);
            const std::string smallFile = tmp.file("small.bmp_mv"), smallPng = tmp.file("s.png");
            wallpapertest::saveBmp(small, smallFile);
            ASSERT_TRUE(small.save(QString::fromStdString(smallPng), "PNG"));
            ASSERT_TRUE(backend.setWallpaper(smallFile));
            const QImage grownFromFile = xr.root();
            ASSERT_TRUE(backend.setWallpaper(file));
            {
                RowsTaken rows;
                ASSERT_TRUE(backend.setWallpaper(conversionJob(smallPng, bitmap)));
                EXPECT_TRUE(rows.said());
            }
            EXPECT_EQ(xr.root(), grownFromFile);
        }
        const ServerClients c = serverClients(x.display());
        EXPECT_EQ(c.clients, 2) << c.report;  // this test's reader, and the keeper
        EXPECT_EQ(c.pixmaps, 1) << c.report;
        EXPECT_EQ(c.gcs, 0) << c.report;
    }
}

TEST_F(X11Test, SixteenBitScreensWorkAndEightBitScreensRefuse) {
    {
        Xvfb x("320x240x16");
        ASSERT_TRUE(x.available());
        std::string file = tmp.file("p.bmp_mv");
        wallpapertest::saveBmp(bands(64, 48, {kRed, kBlue}), file);
        X11WallpaperBackend backend(x.display());
        ASSERT_TRUE(backend.setWallpaper(file));
        QImage root = XReader(x.display()).root();
        EXPECT_EQ(at(root, 10, 10), kRed);
        EXPECT_EQ(at(root, 310, 230), kBlue);
    }
    Xvfb x8("320x240x8");
    ASSERT_TRUE(x8.available());
    std::string file = tmp.file("p.bmp_mv");
    X11WallpaperBackend backend(x8.display());
    EXPECT_FALSE(backend.setWallpaper(file));
    // A picture converted for it is refused as well.
    const std::string png = tmp.file("p.png");
    ASSERT_TRUE(bands(64, 48, {kRed, kBlue}).save(QString::fromStdString(png), "PNG"));
    EXPECT_FALSE(backend.setWallpaper(conversionJob(png, file)));
    EXPECT_EQ(XReader(x8.display()).property("_XROOTPMAP_ID"), static_cast<xcb_pixmap_t>(XCB_NONE));
}

// A user whose wallpaper did not change finds the reason in the log.
TEST_F(X11Test, EveryRefusalIsLoggedWithItsCause) {
    Xvfb x8("320x240x8");
    ASSERT_TRUE(x8.available());
    std::string file = tmp.file("p.bmp_mv");
    wallpapertest::saveBmp(bands(64, 48, {kRed, kBlue}), file);
    std::string garbage = tmp.file("garbage.bmp");
    testsupport::writeFile(garbage, "this is no picture at all");
    Xvfb x24("320x240x24");
    ASSERT_TRUE(x24.available());
    struct Case {
        const char* what;
        std::string display, path;
        std::vector<std::string> said;  // all in one warning line
    } cases[] = {
        {"an 8-bit screen: the visual refused",
         x8.display(),
         file,
         {"x11: root visual 0x", " is PseudoColor at depth 8", "TrueColor or DirectColor"}},
        {"no X server",
         ":239",
         file,
         {"x11: cannot connect to the X display \":239\"", "XCB error"}},
        {"a missing picture",
         x24.display(),
         tmp.file("missing.bmp"),
         {"x11: cannot open ", "missing.bmp"}},
        {"no picture at all",
         x24.display(),
         garbage,
         {"x11: cannot read a picture in ", "garbage.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X11WallpaperBackend backend(c.display);
        testsupport::LogCapture log;
        EXPECT_FALSE(backend.setWallpaper(c.path));
        const auto warnings = log.warnings("murivex.wallpaper");
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        for (const auto& part : c.said)
            EXPECT_NE(warnings[0].find(part), std::string::npos) << part << " in " << warnings[0];
    }
    // A picture converted for a screen that refuses it: the bitmap is written all the same,
    // and the refusal is said once, with its cause.
    const std::string png = tmp.file("p.png");
    ASSERT_TRUE(bands(64, 48, {kRed, kBlue}).save(QString::fromStdString(png), "PNG"));
    const struct {
        std::string display;
        const char* said;
    } converted[] = {{x8.display(), "PseudoColor"}, {":239", "cannot connect to the X display"}};
    for (const auto& c : converted) {
        SCOPED_TRACE(c.display);
        X11WallpaperBackend backend(c.display);
        const std::string bitmap = tmp.file("converted.bmp_mv");
        testsupport::LogCapture log;
        EXPECT_FALSE(backend.setWallpaper(conversionJob(png, bitmap)));
        EXPECT_TRUE(testsupport::fileExists(bitmap));
        const auto warnings = log.warnings("murivex.wallpaper");
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        EXPECT_NE(warnings[0].find(c.said), std::string::npos) << warnings[0];
    }
}

TEST(X11NoServer, NoDisplayIsARefusal) {
    X11WallpaperBackend backend(":239");
    EXPECT_FALSE(backend.setWallpaper("/etc/hostname"));
    // A conversion that fails is the failure the user sees.
    EXPECT_THROW(backend.setWallpaper(conversionJob("/nonexistent/x.png", "/nonexistent/b.bmp")),
                 PlatformError);
}

}  // namespace

namespace {

// A picture whose every pixel differs from its neighbours, so a pixel out of place shows.
QImage detailed(int w, int h) {
    QImage pic(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pic.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5 + 3) & 255, (x * 3 ^ y) & 255));
    return pic;
}

Placement chosen(PlacementMode mode, QRgb colour) {
    return {mode, colour & 0xFFFFFFu, true};
}

// The root window expected for an unscaled placement: screen pixel (x, y) shows picture
// pixel source(x, y), or the colour where that gives nothing.
template <class Source>
QImage expectedScreen(QSize screen, const QImage& pic, QRgb colour, Source source) {
    QImage out(screen, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QPoint p = source(x, y);
            out.setPixel(
                x, y,
                pic.rect().contains(p) ? (pic.pixel(p) | 0xFF000000u) : (colour | 0xFF000000u));
        }
    return out;
}

// The first pixel where two screens differ, in words; empty when they are equal.
std::string firstDifference(const QImage& got, const QImage& want) {
    if (got.size() != want.size()) return "the sizes differ";
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y)) {
                std::ostringstream s;
                s << "at " << x << "," << y << ": " << std::hex << got.pixel(x, y) << " instead of "
                  << want.pixel(x, y);
                return s.str();
            }
    return {};
}

}  // namespace

// Centre and tile copy the picture's pixels unscaled: the whole screen is compared to the
// pixel, read back from the root window, for pictures smaller and larger than the screen,
// read as a plain bitmap and through Qt (a PNG), and with rows from the decoder.
TEST_F(X11Test, CentreAndTileCopyThePictureToThePixel) {
    Xvfb x("640x480x24");
    ASSERT_TRUE(x.available());
    X11WallpaperBackend backend(x.display());
    XReader xr(x.display());
    const QSize screen(640, 480);
    const QRgb colour = qRgb(0x12, 0x34, 0x56);
    struct Case {
        const char* what;
        PlacementMode mode;
        QImage pic;
        std::function<QPoint(int, int)> source;
        const char* format = "BMP";
    } cases[] = {
        {"smaller, centred on the colour", PlacementMode::Center, detailed(201, 101),
         [](int x, int y) { return QPoint(x - 219, y - 189); }},
        {"larger, its middle shown", PlacementMode::Center, detailed(801, 603),
         [](int x, int y) { return QPoint(x + 80, y + 61); }},
        {"wider only: cropped left and right, bars above and below", PlacementMode::Center,
         detailed(700, 100), [](int x, int y) { return QPoint(x + 30, y - 190); }},
        {"smaller, read through Qt", PlacementMode::Center, detailed(201, 101),
         [](int x, int y) { return QPoint(x - 219, y - 189); }, "PNG"},
        {"tiled from the top-left corner", PlacementMode::Tile, detailed(150, 100),
         [](int x, int y) { return QPoint(x % 150, y % 100); }},
        {"a tile larger than the screen shows its top-left part", PlacementMode::Tile,
         detailed(700, 500), [](int x, int y) { return QPoint(x, y); }},
        {"tiled, read through Qt", PlacementMode::Tile, detailed(97, 61),
         [](int x, int y) { return QPoint(x % 97, y % 61); }, "PNG"},
    };
    const std::string file = tmp.file("bitmap.bmp_mv");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::strcmp(c.format, "BMP") == 0)
            wallpapertest::saveBmp(c.pic, file);
        else
            ASSERT_TRUE(c.pic.save(QString::fromStdString(file), c.format));
        backend.setPlacement(chosen(c.mode, colour));
        ASSERT_TRUE(backend.setWallpaper(file));
        const QImage want = expectedScreen(screen, c.pic, colour, c.source);
        EXPECT_EQ(firstDifference(xr.root(), want), "");

        if (std::strcmp(c.format, "BMP") != 0) continue;
        // The same picture from the decoder's rows, after another one was shown.
        wallpapertest::saveBmp(bands(10, 10, {kRed}), tmp.file("other.bmp"));
        ASSERT_TRUE(backend.setWallpaper(tmp.file("other.bmp")));
        ASSERT_NE(firstDifference(xr.root(), want), "");
        const std::string png = tmp.file("pic.png");
        ASSERT_TRUE(c.pic.save(QString::fromStdString(png), "PNG"));
        RowsTaken rows;
        ASSERT_TRUE(backend.setWallpaper(conversionJob(png, file)));
        EXPECT_TRUE(rows.said());
        EXPECT_EQ(firstDifference(xr.root(), want), "");
    }
}

// Fit and stretch scale: the bars are the colour exactly, the picture's edges sit where
// they must, and the middle of each band of a banded picture shows that band.
TEST_F(X11Test, FitLeavesBarsInTheColourAndStretchCoversTheScreen) {
    Xvfb x("640x480x24");
    ASSERT_TRUE(x.available());
    X11WallpaperBackend backend(x.display());
    XReader xr(x.display());
    const QColor colour(0x20, 0x40, 0x60);
    const std::string file = tmp.file("bitmap.bmp_mv");

    // 4:1 fitted on 4:3: 640x160 in the middle, bars of 160 rows above and below.
    wallpapertest::saveBmp(bands(400, 100, {kRed, kGreen, kBlue, kWhite}), file);
    backend.setPlacement(chosen(PlacementMode::Fit, colour.rgb()));
    ASSERT_TRUE(backend.setWallpaper(file));
    QImage root = xr.root();
    for (int y : {0, 80, 159, 320, 479})
        for (int x0 = 0; x0 < 640; x0 += 9) ASSERT_EQ(at(root, x0, y), colour) << x0 << "," << y;
    for (int y : {160, 240, 319}) {
        EXPECT_EQ(at(root, 0, y), kRed) << y;
        EXPECT_EQ(at(root, 80, y), kRed) << y;
        EXPECT_EQ(at(root, 240, y), kGreen) << y;
        EXPECT_EQ(at(root, 400, y), kBlue) << y;
        EXPECT_EQ(at(root, 639, y), kWhite) << y;
    }

    // 1:4 fitted: 120x480 in the middle, bars of 260 columns left and right; grown from
    // a smaller picture this time.
    wallpapertest::saveBmp(bands(30, 120, {kRed, kGreen, kBlue, kWhite}, false), file);
    ASSERT_TRUE(backend.setWallpaper(file));
    root = xr.root();
    for (int x0 : {0, 130, 259, 380, 639})
        for (int y = 0; y < 480; y += 7) ASSERT_EQ(at(root, x0, y), colour) << x0 << "," << y;
    EXPECT_EQ(at(root, 260, 0), kRed);
    EXPECT_EQ(at(root, 379, 0), kRed);
    EXPECT_EQ(at(root, 320, 180), kGreen);
    EXPECT_EQ(at(root, 320, 300), kBlue);
    EXPECT_EQ(at(root, 379, 479), kWhite);

    // Stretched: each of the four bands takes a quarter of the screen's width, full
    // height, and no colour shows anywhere.
    wallpapertest::saveBmp(bands(400, 100, {kRed, kGreen, kBlue, kWhite}), file);
    backend.setPlacement(chosen(PlacementMode::Stretch, colour.rgb()));
    ASSERT_TRUE(backend.setWallpaper(file));
    root = xr.root();
    for (int y : {0, 240, 479}) {
        EXPECT_EQ(at(root, 0, y), kRed);
        EXPECT_EQ(at(root, 158, y), kRed);
        EXPECT_EQ(at(root, 162, y), kGreen);
        EXPECT_EQ(at(root, 400, y), kBlue);
        EXPECT_EQ(at(root, 482, y), kWhite);
        EXPECT_EQ(at(root, 639, y), kWhite);
    }

    // Fill chosen explicitly is the program's own fill, the colour unseen.
    backend.setPlacement(chosen(PlacementMode::Fill, colour.rgb()));
    ASSERT_TRUE(backend.setWallpaper(file));
    const QImage filledChosen = xr.root();
    backend.setPlacement({});
    ASSERT_TRUE(backend.setWallpaper(file));
    EXPECT_EQ(xr.root(), filledChosen);
    EXPECT_EQ(at(filledChosen, 5, 5), kGreen);
}

// Every mode works on each RandR monitor on its own, from each one's top-left corner, and
// the part of the screen no monitor covers shows the colour.
TEST_F(X11Test, ModesPlaceThePictureOnEachMonitorAndColourTheRest) {
    Xvfb x("1000x480x24");
    ASSERT_TRUE(x.available());
    ASSERT_EQ(setMonitor(x.display(), "LEFT", "480/127x480/127+0+0", "screen"), 0);
    ASSERT_EQ(setMonitor(x.display(), "RIGHT", "480/127x400/106+520+80", "none"), 0);
    const QRgb colour = qRgb(0xC0, 0x10, 0x80);
    const QImage pic = detailed(130, 90);
    const std::string file = tmp.file("bitmap.bmp_mv");
    wallpapertest::saveBmp(pic, file);
    X11WallpaperBackend backend(x.display());
    backend.setPlacement(chosen(PlacementMode::Tile, colour));
    ASSERT_TRUE(backend.setWallpaper(file));
    QImage want = expectedScreen(QSize(1000, 480), pic, colour, [](int x, int y) {
        if (x < 480) return QPoint(x % 130, y % 90);
        if (x >= 520 && y >= 80) return QPoint((x - 520) % 130, (y - 80) % 90);
        return QPoint(-1, -1);
    });
    EXPECT_EQ(firstDifference(XReader(x.display()).root(), want), "");

    backend.setPlacement(chosen(PlacementMode::Center, colour));
    ASSERT_TRUE(backend.setWallpaper(file));
    want = expectedScreen(QSize(1000, 480), pic, colour, [](int x, int y) {
        if (x < 480) return QPoint(x - 175, y - 195);
        if (x >= 520 && y >= 80) return QPoint(x - 520 - 175, y - 80 - 155);
        return QPoint(-1, -1);
    });
    EXPECT_EQ(firstDifference(XReader(x.display()).root(), want), "");
}

// Two RandR monitors, a picture each; then only the second changes and the first keeps
// what it showed.
TEST_F(X11Test, EachMonitorShowsItsOwnPictureAndAKeptOneStays) {
    Xvfb x("1000x480x24");
    ASSERT_TRUE(x.available());
    ASSERT_EQ(setMonitor(x.display(), "LEFT", "500/127x480/127+0+0", "screen"), 0);
    ASSERT_EQ(setMonitor(x.display(), "RIGHT", "500/127x480/127+500+0", "none"), 0);
    X11WallpaperBackend backend(x.display());
    const std::vector<WallpaperMonitor> monitors = backend.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (WallpaperMonitor{"LEFT", 0, 0, 500, 480}));
    EXPECT_EQ(monitors[1], (WallpaperMonitor{"RIGHT", 500, 0, 500, 480}));

    wallpapertest::saveBmp(bands(20, 20, {kRed}), tmp.file("red.bmp"));
    wallpapertest::saveBmp(bands(20, 20, {kBlue}), tmp.file("blue.bmp"));
    const QImage pic = detailed(100, 60);
    wallpapertest::saveBmp(pic, tmp.file("detail.bmp"));
    ASSERT_TRUE(backend.setWallpapers({tmp.file("red.bmp"), tmp.file("blue.bmp")}));
    QImage root = XReader(x.display()).root();
    for (int y : {0, 240, 479}) {
        EXPECT_EQ(at(root, 0, y), kRed);
        EXPECT_EQ(at(root, 499, y), kRed);
        EXPECT_EQ(at(root, 500, y), kBlue);
        EXPECT_EQ(at(root, 999, y), kBlue);
    }

    // The second monitor alone, centred on a colour: the first keeps its red.
    backend.setPlacement(chosen(PlacementMode::Center, qRgb(0, 0x80, 0)));
    ASSERT_TRUE(backend.setWallpapers({"", tmp.file("detail.bmp")}));
    const QImage want = expectedScreen(QSize(1000, 480), pic, qRgb(0, 0x80, 0), [](int x, int y) {
        return x < 500 ? QPoint(-1, -1) : QPoint(x - 500 - 200, y - 210);
    });
    root = XReader(x.display()).root();
    EXPECT_EQ(firstDifference(root.copy(500, 0, 500, 480), want.copy(500, 0, 500, 480)), "");
    for (int y = 0; y < 480; y += 13)
        for (int x0 = 0; x0 < 500; x0 += 17) ASSERT_EQ(at(root, x0, y), kRed) << x0 << "," << y;

    // A picture that cannot be read is a refusal, and the screen stays.
    EXPECT_FALSE(backend.setWallpapers({tmp.file("missing.bmp"), ""}));
    EXPECT_EQ(XReader(x.display()).root(), root);
}
