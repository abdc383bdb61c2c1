// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/wallpaper/x11/crossfade.h"
#include "platform/wallpaper/x11/x11_wallpaper.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "x11/job_helpers.h"

using namespace murivex;
using testsupport::TempDir;
using testsupport::Xvfb;

namespace {

// Checks the fade between two wallpapers, first as arithmetic on rows of pixels and then on a real
// X server. The row test converts two rows into each pixel format, blends them and compares the
// result with a separate calculation made here. The server tests use a fixture whose observer runs
// at each frame of a fade and reads one frame near the middle back through a second connection.
// That frame is then compared with the blend of the screens read before and after the change, so
// `before` has to be read ahead of the change and `after` once it has returned.
std::uint32_t pixelOf(const std::uint8_t* p, int bytes, bool msbFirst) {
    std::uint32_t v = 0;
    // The bytes 12 34 give 0x1234 when the most significant comes first and 0x3412 otherwise.
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t{p[i]} << (msbFirst ? 8 * (bytes - 1 - i) : 8 * i);
    return v;
}

// Each channel of two pixel values blended by `weight`, as the fade must show it.
std::uint32_t expectedBlend(const std::uint32_t masks[3], std::uint32_t a, std::uint32_t b,
                            unsigned weight) {
    // Bits that belong to no channel are taken from the second pixel and not blended.
    std::uint32_t v = b & ~(masks[0] | masks[1] | masks[2]);
    for (int ch = 0; ch < 3; ++ch) {
        // The mask's lowest set bit tells how far to move the channel down: 0x7E0 gives 5, so its
        // values run from 0 to 63.
        const int shift = std::countr_zero(masks[ch]);
        const std::uint32_t ca = (a & masks[ch]) >> shift, cb = (b & masks[ch]) >> shift;
        // Adding 128, half of 256, before the shift rounds to the nearest value. From 200 to 1 at
        // weight 128 the sum is 25600 + 128 + 128 = 25856, which gives 101 for the exact 100.5.
        // Weights 0 and 256 give back ca and cb unchanged.
        v |= ((ca * (256 - weight) + cb * weight + 128) >> 8) << shift;
    }
    return v;
}

// The largest difference of one channel between two pixel values, in the channel's units.
std::uint32_t channelDistance(const std::uint32_t masks[3], std::uint32_t a, std::uint32_t b) {
    std::uint32_t most = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int shift = std::countr_zero(masks[ch]);
        // Signed, because the difference of two unsigned values would wrap round when the second
        // is larger.
        const auto ca = static_cast<int>((a & masks[ch]) >> shift);
        const auto cb = static_cast<int>((b & masks[ch]) >> shift);
        most = std::max(most, static_cast<std::uint32_t>(std::abs(ca - cb)));
    }
    return most;
}

TEST(Crossfade, EveryPixelFormatBlendsChannelByChannel) {
    struct Case {
        const char* what;
        int depth, bpp;
        bool msbFirst;
        std::uint32_t red, green, blue;
    } cases[] = {
        {"32-bit xRGB", 24, 32, false, 0xFF0000, 0xFF00, 0xFF},
        {"32-bit with alpha bits, most significant byte first", 32, 32, true, 0xFF, 0xFF00,
         0xFF0000},
        {"24 bits a pixel, packed", 24, 24, false, 0xFF0000, 0xFF00, 0xFF},
        {"16-bit 5-6-5", 16, 16, false, 0xF800, 0x7E0, 0x1F},
        {"15-bit 5-5-5, most significant byte first", 15, 16, true, 0x7C00, 0x3E0, 0x1F},
        {"30-bit 10-10-10", 30, 32, false, 0x3FF00000, 0xFFC00, 0x3FF},
    };
    // Colours far apart in every channel, and one the same in both.
    const std::uint8_t from[] = {250, 10, 128, 0, 200, 255, 17, 99, 3, 77, 77, 77};
    const std::uint8_t to[] = {10, 250, 0, 255, 1, 100, 240, 3, 99, 77, 77, 77};
    constexpr int kWidth = 4;
    for (const Case& c : cases) {
        PixelFormat f;
        f.depth = c.depth;
        f.bpp = c.bpp;
        f.pad = 32;
        f.msbFirst = c.msbFirst;
        setColourMasks(f, c.red, c.green, c.blue);
        const std::uint32_t masks[3] = {c.red, c.green, c.blue};
        // Taken from the bits a pixel occupies, not from its depth: the 15-bit format takes 2
        // bytes and the 24-bit one either 3 or 4.
        const int bytes = c.bpp / 8;
        // Room for the widest format, 4 bytes a pixel. Narrower ones fill only the first kWidth *
        // bytes, which is why the comparisons below stop there.
        std::vector<std::uint8_t> a(kWidth * 4), b(kWidth * 4), out(kWidth * 4);
        convertRow(f, from, kWidth, a.data());
        convertRow(f, to, kWidth, b.data());
        // The two ends must reproduce a row exactly; 1 and 255 are the steps right beside them,
        // where a rounding error would show.
        for (unsigned weight : {0u, 1u, 64u, 128u, 200u, 255u, 256u}) {
            blendRow(f, a.data(), b.data(), out.data(), kWidth, weight);
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t pa = pixelOf(&a[x * bytes], bytes, c.msbFirst);
                const std::uint32_t pb = pixelOf(&b[x * bytes], bytes, c.msbFirst);
                // The whole pixel value is compared, so bits outside the three channels count too.
                EXPECT_EQ(pixelOf(&out[x * bytes], bytes, c.msbFirst),
                          expectedBlend(masks, pa, pb, weight))
                    << c.what << ", weight " << weight << ", pixel " << x;
            }
            if (weight == 0) {
                EXPECT_EQ(std::memcmp(out.data(), a.data(), kWidth * bytes), 0) << c.what;
            }
            if (weight == 256) {
                EXPECT_EQ(std::memcmp(out.data(), b.data(), kWidth * bytes), 0) << c.what;
            }
            // In place, over the old row, as the same.
            std::vector<std::uint8_t> inPlace = a;
            // The output is also the first source here, so blendRow must not read a pixel of the
            // old row after writing over it.
            blendRow(f, inPlace.data(), b.data(), inPlace.data(), kWidth, weight);
            EXPECT_EQ(std::memcmp(inPlace.data(), out.data(), kWidth * bytes), 0)
                << c.what << ", weight " << weight;
        }
    }
}

// The root window (or any drawable) as the server holds it: one pixel value a pixel.
struct RawImage {
    int width = 0, height = 0;
    // Row by row from the top, without padding. Empty means that nothing was read.
    std::vector<std::uint32_t> pixels;
    // The index is not checked, so x and y must lie inside the image. In an image 320 wide, (5, 2)
    // is element 645.
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Looks at the screen over a connection of its own, so it sees what the server holds and not what
// the backend believes it has drawn.
class RawReader {
  public:
    explicit RawReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        s_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // The screen names its root visual only by id; the colour masks are in the visual's own
        // record, found by going through the visuals of each depth.
        for (auto d = xcb_screen_allowed_depths_iterator(s_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == s_->root_visual) {
                    masks[0] = v.data->red_mask;
                    masks[1] = v.data->green_mask;
                    masks[2] = v.data->blue_mask;
                }
        msbFirst_ = xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    }
    // s_ points into the setup data that the connection owns, so it is not freed separately and is
    // invalid from here on.
    ~RawReader() { xcb_disconnect(c_); }

    RawImage root() {
        RawImage img;
        img.width = s_->width_in_pixels;
        img.height = s_->height_in_pixels;
        // xcb allocates replies with malloc and leaves them to the caller, hence std::free as the
        // deleter.
        auto r = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>(
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, s_->root, 0, 0,
                                              static_cast<std::uint16_t>(img.width),
                                              static_cast<std::uint16_t>(img.height), ~0u),
                                nullptr),
            &std::free);
        // An empty image, which watch() takes as no middle frame yet and so tries again at the
        // next one.
        if (!r) return {};
        const std::uint8_t* data = xcb_get_image_data(r.get());
        // Derived from the reply's length, so any padding at the end of a row is stepped over.
        const int stride = xcb_get_image_data_length(r.get()) / img.height;
        // Fits the depths the tests give their screens: 24 takes 4 bytes a pixel, 16 takes 2.
        const int bytes = s_->root_depth > 16 ? 4 : 2;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                img.pixels.push_back(pixelOf(data + y * stride + x * bytes, bytes, msbFirst_));
        return img;
    }
    // The pixmap that _XROOTPMAP_ID names on the root window, or XCB_NONE when the property is not
    // there. Only the id is read; the pixmap stays its owner's.
    xcb_pixmap_t rootPixmap() {
        // The 1 asks only for an atom that exists already, so looking does not create it; 13 is
        // the length of the name.
        auto a = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, 13, "_XROOTPMAP_ID"), nullptr),
            &std::free);
        if (!a || a->atom == XCB_NONE) return XCB_NONE;
        auto r = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, s_->root, a->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr),
            &std::free);
        // One 32-bit id is 4 bytes. A property that is missing or of a type other than PIXMAP
        // comes back with no value, so its length is 0.
        if (!r || xcb_get_property_value_length(r.get()) != 4) return XCB_NONE;
        return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(r.get()));
    }

    std::uint32_t masks[3] = {};

  private:
    xcb_connection_t* c_;
    xcb_screen_t* s_;
    bool msbFirst_ = false;
};

// Left half one colour, right half another.
QImage halves(QColor left, QColor right) {
    QImage img(64, 48, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, 32, 48, left);
    p.fillRect(32, 0, 32, 48, right);
    return img;
}

// A frame met halfway through the fade, with what the root's properties named then.
struct MiddleFrame {
    RawImage image;
    // Out of 256, as blendRow takes it.
    unsigned weight = 0;
    xcb_pixmap_t named = XCB_NONE;
};

// Holds what the observer gathers during a fade. The observer keeps references to this fixture and
// to the reader, so the reader must live for as long as the backend can still show frames; the
// tests declare it before the backend, which destroys it later.
class CrossfadeX11 : public ::testing::Test {
  protected:
    // Watches the backend's frames: their weights, and the first one from 3/8 to 5/8 of the
    // way, read back from the root window while it is shown.
    void watch(X11WallpaperBackend& backend, RawReader& reader) {
        // Clears what an earlier change left; otherwise its middle frame would be kept and the new
        // one never taken.
        weights.clear();
        middle = {};
        backend.setFadeFrameObserver([&](unsigned weight) {
            weights.push_back(weight);
            // 96 and 160 of 256 are the 3/8 and 5/8. Once an image is held, later frames in the
            // range do not replace it.
            if (middle.image.pixels.empty() && weight >= 96 && weight <= 160) {
                middle.image = reader.root();
                middle.weight = weight;
                middle.named = reader.rootPixmap();
            }
        });
    }
    // Every pixel of the middle frame is the blend of the old and the new screen at the
    // frame's weight, within one step of each channel; `strict` pixels (where the two
    // differ a lot) are then neither of them.
    void expectMiddleIsTheBlend(const RawReader& reader, const RawImage& before,
                                const RawImage& after, const char* what) {
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_FALSE(middle.image.pixels.empty()) << what << ": no frame near the middle";
        // at() does not check its index, so the sizes must agree before the loop below.
        ASSERT_EQ(middle.image.pixels.size(), after.pixels.size());
        int between = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                // Where the old and the new pixel are equal, the blend is that same pixel, so the
                // parts that do not change are checked by the same rule.
                const std::uint32_t want =
                    expectedBlend(reader.masks, before.at(x, y), after.at(x, y), middle.weight);
                ASSERT_LE(channelDistance(reader.masks, middle.image.at(x, y), want), 1u)
                    << what << " at " << x << "," << y << ", weight " << middle.weight;
                // A channel that differs by at least 9 has moved by 9 * 96 / 256, about 3.4 steps,
                // at the earliest weight accepted. Even one step off, it cannot be mistaken for
                // either end.
                if (channelDistance(reader.masks, before.at(x, y), after.at(x, y)) > 8 &&
                    middle.image.at(x, y) != before.at(x, y) &&
                    middle.image.at(x, y) != after.at(x, y))
                    ++between;
            }
        // Without this, two screens that hardly differ would pass although no blending was seen.
        EXPECT_GT(between, 0) << what << ": the middle frame shows no blended pixel";
    }

    TempDir tmp;
    std::vector<unsigned> weights;
    MiddleFrame middle;
};

// Each case shows an old picture as a cut, fades to a new one and checks the frames, the time
// taken and the root pixmap. It then shows the new picture through a fresh backend and compares
// the two results.
TEST_F(CrossfadeX11, TheMiddleFrameIsTheBlendAndTheNewPictureEndsIt) {
    struct Case {
        const char* screen;
        bool rows;    // the new picture's rows handed over as a decoder hands them
        bool shared;  // the server offers MIT-SHM
    } cases[] = {{"320x240x24", false, true},
                 {"320x240x24", true, true},
                 {"320x240x16", false, true},
                 {"320x240x24", false, false}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.screen) + (c.rows ? ", rows" : ", file") +
                                 (c.shared ? "" : ", no MIT-SHM");
        // The server's -extension option turns the named extension off, which forces the fade to
        // do without shared memory.
        Xvfb x(c.screen, false,
               c.shared ? std::vector<std::string>{}
                        : std::vector<std::string>{"-extension", "MIT-SHM"});
        ASSERT_TRUE(x.available());
        RawReader reader(x.display());
        X11WallpaperBackend backend(x.display());
        const std::string oldFile = tmp.file("old.bmp"), newFile = tmp.file("new.bmp");
        const std::string newPng = tmp.file("new.png");
        // The right half is the same blue in both pictures, so only the left half has anything to
        // blend.
        wallpapertest::saveBmp(halves(QColor(250, 20, 40), QColor(0, 0, 255)), oldFile);
        const QImage newPicture = halves(QColor(10, 240, 200), QColor(0, 0, 255));
        wallpapertest::saveBmp(newPicture, newFile);
        ASSERT_TRUE(newPicture.save(QString::fromStdString(newPng), "PNG"));
        // No transition is set yet, so this is a cut and counts no frames.
        ASSERT_TRUE(backend.setWallpaper(oldFile));
        EXPECT_EQ(backend.lastFadeFrames(), 0) << what;
        // Both must be read now: the next change replaces the screen and the pixmap.
        const RawImage before = reader.root();
        const xcb_pixmap_t oldPixmap = reader.rootPixmap();

        // Set after the first picture, so that only the frames of the fade are recorded.
        watch(backend, reader);
        backend.setTransition(600);
        const auto t0 = std::chrono::steady_clock::now();
        {
            // With rows, the PNG is converted into the bitmap and its rows handed over as
            // the decoder writes them; without, the bitmap is read from its file.
            wallpapertest::RowsTaken rows;
            ASSERT_TRUE(backend.setWallpaper(c.rows ? wallpapertest::conversionJob(newPng, newFile)
                                                    : WallpaperJob(newFile)))
                << what;
            // Asked while `rows` still lives, since it holds the captured log. Reading from the
            // file must not claim to have used rows.
            EXPECT_EQ(rows.said(), c.rows) << what;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        EXPECT_EQ(backend.lastFadeSharedMemory(), c.shared) << what;
        const RawImage after = reader.root();

        // setWallpaper returns only after the whole fade, so the call takes at least the 600 ms
        // set above. The upper limit leaves room for a slow machine.
        EXPECT_GE(ms, 600) << what;
        EXPECT_LT(ms, 5000) << what;
        // A frame every 1/60 s at most, and far more than a handful on so small a screen.
        EXPECT_GE(backend.lastFadeFrames(), 10) << what;
        // 600 ms at 60 frames a second is 36 frames; 40 leaves a few to spare.
        EXPECT_LE(backend.lastFadeFrames(), 40) << what;
        ASSERT_FALSE(weights.empty());
        // Equal neighbours are allowed, a step back towards the old picture is not.
        for (std::size_t i = 1; i < weights.size(); ++i)
            EXPECT_LE(weights[i - 1], weights[i]) << what;
        // The last frame must carry the full weight, or the fade would end on a mixture.
        EXPECT_EQ(weights.back(), kFadeWhole) << what;
        expectMiddleIsTheBlend(reader, before, after, what.c_str());
        // Until the end the root window's background stays the old picture, so a run
        // ended halfway leaves that in place.
        EXPECT_EQ(middle.named, oldPixmap) << what;
        EXPECT_NE(reader.rootPixmap(), oldPixmap) << what;
        // The end is the new picture, as a cut shows it.
        X11WallpaperBackend cut(x.display());
        // This backend has no transition set, so it cuts. It draws over the root window, which is
        // why `after` was read earlier.
        ASSERT_TRUE(cut.setWallpaper(newFile));
        EXPECT_EQ(reader.root().pixels, after.pixels) << what;
    }
}

// Splits one screen into two monitors of 200x200 and changes only the right one. The left half
// must stay the same in the middle of the fade as well as at its end.
TEST_F(CrossfadeX11, AKeptMonitorStaysWhileTheOtherFades) {
    Xvfb x("400x200x24");
    ASSERT_TRUE(x.available());
    const std::vector<std::string> env = {"DISPLAY=" + x.display()};
    ASSERT_EQ(testsupport::runProcess(
                  {"xrandr", "--setmonitor", "LEFT", "200/51x200/51+0+0", "screen"}, env, 10000),
              0);
    // The second monitor is given no output, as the screen's only one already belongs to LEFT.
    ASSERT_EQ(testsupport::runProcess(
                  {"xrandr", "--setmonitor", "RIGHT", "200/51x200/51+200+0", "none"}, env, 10000),
              0);
    RawReader reader(x.display());
    X11WallpaperBackend backend(x.display());
    ASSERT_EQ(backend.monitors().size(), 2u);
    wallpapertest::saveBmp(halves(Qt::red, Qt::yellow), tmp.file("a.bmp"));
    wallpapertest::saveBmp(halves(Qt::blue, Qt::white), tmp.file("b.bmp"));
    wallpapertest::saveBmp(halves(Qt::green, Qt::black), tmp.file("c.bmp"));
    ASSERT_TRUE(backend.setWallpapers({tmp.file("a.bmp"), tmp.file("b.bmp")}));
    const RawImage before = reader.root();

    watch(backend, reader);
    backend.setTransition(400);
    // One entry for each monitor, in the backend's order; the empty one keeps the picture that
    // monitor has.
    ASSERT_TRUE(backend.setWallpapers({"", tmp.file("c.bmp")}));
    const RawImage after = reader.root();
    EXPECT_GT(backend.lastFadeFrames(), 0);
    expectMiddleIsTheBlend(reader, before, after, "two monitors");
    // A sample of the left monitor, 29 rows by 40 columns. It demands equality, where the blend
    // check above allows one step of difference.
    for (int y = 0; y < 200; y += 7)
        for (int x0 = 0; x0 < 200; x0 += 5) {
            ASSERT_EQ(middle.image.at(x0, y), before.at(x0, y)) << x0 << "," << y;
            ASSERT_EQ(after.at(x0, y), before.at(x0, y)) << x0 << "," << y;
        }
}

// Without a transition nothing of the shown picture is read; with one but nothing shown
// (no root pixmap yet), the change is a cut.
TEST_F(CrossfadeX11, WithoutATransitionOrAPictureShownItIsACut) {
    struct Case {
        const char* what;
        int transition;
        bool pictureShown;
        bool readsShown;  // the log tells the shown picture was looked for
    } cases[] = {
        {"no transition", 0, true, false},
        {"a transition, nothing shown", 500, false, true},
    };
    for (const Case& c : cases) {
        Xvfb x("320x240x24");
        ASSERT_TRUE(x.available());
        RawReader reader(x.display());
        X11WallpaperBackend backend(x.display());
        wallpapertest::saveBmp(halves(Qt::red, Qt::blue), tmp.file("a.bmp"));
        wallpapertest::saveBmp(halves(Qt::green, Qt::white), tmp.file("b.bmp"));
        // Otherwise the root window has no pixmap yet, so there is nothing to fade from.
        if (c.pictureShown) {
            ASSERT_TRUE(backend.setWallpaper(tmp.file("a.bmp")));
        }
        int frames = 0;
        backend.setFadeFrameObserver([&](unsigned) { ++frames; });
        backend.setTransition(c.transition);
        QLoggingCategory::setFilterRules("murivex.wallpaper.debug=true");
        bool lookedFor = false;
        {
            testsupport::LogCapture log;
            ASSERT_TRUE(backend.setWallpaper(tmp.file("b.bmp"))) << c.what;
            // Either wording shows that the old picture was looked for: one tells of a fade that
            // had nothing to start from, the other of one that ran.
            for (const auto& line : log.lines())
                lookedFor = lookedFor || line.text.find("to fade from") != std::string::npos ||
                            line.text.find("faded in") != std::string::npos;
        }
        QLoggingCategory::setFilterRules("");
        EXPECT_EQ(lookedFor, c.readsShown) << c.what;
        EXPECT_EQ(frames, 0) << c.what;
        EXPECT_EQ(backend.lastFadeFrames(), 0) << c.what;
        // Read before the second backend draws the same picture over it; the two must match pixel
        // for pixel.
        const RawImage root = reader.root();
        X11WallpaperBackend cut(x.display());
        ASSERT_TRUE(cut.setWallpaper(tmp.file("b.bmp")));
        EXPECT_EQ(reader.root().pixels, root.pixels) << c.what;
    }
}

}  // namespace
