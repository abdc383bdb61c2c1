// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "core/apply_wallpaper.h"
#include "jpeg_fixtures.h"
#include "platform/files/file_enum.h"
#include "platform/system/ascii.h"
#include "platform/system/error.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/gsettings.h"
#include "platform/wallpaper/path_backend.h"
#include "platform/wallpaper/run_tool.h"
#include "support/env_guard.h"
#include "support/hostile.h"
#include "support/log_capture.h"
#include "support/recording.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using murivex::applyWallpaper;
using murivex::isConvertedEntry;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::RecordingMessenger;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Checks the path of a wallpaper entry through applyWallpaper: one ending in .jpg, in any letter
// case, is converted and the bitmap's path goes to the service, while another entry goes there
// unchanged. The recording backend owns the sink that counts the converted rows, so one object
// shows both the conversion and the later setWallpaper call, and which came first. A refusal by
// the service must become a message, whereas a failed conversion must throw before the service is
// called. Reference pixels come from djpeg, run on the same JPEG file.
class CountingSink : public murivex::RowSink {
  public:
    void begin(int, int height) override { begun = height; }
    void row(int, const std::uint8_t*) override { ++rows; }
    void end(bool ok) override { ended = ok ? "ok" : "failed"; }
    // Minus one tells a begin that never came from one with a real height.
    int begun = -1;
    int rows = 0;
    // Empty until end is called, so an unfinished conversion can be told from a failed one.
    std::string ended;
};

// A wallpaper service of our own: records each call and what the file held at that
// moment, and answers as told. A converted picture's rows go to its own sink, as the X11
// root's go to its collector.
class RecordingBackend : public murivex::WallpaperBackend {
  public:
    std::string name() const override { return "recording"; }
    bool setWallpaper(const murivex::WallpaperJob& job) override {
        if (job.converted()) {
            sinkPaths.push_back(job.bitmap);
            murivex::runConversion(job, &sink);
        }
        return setPicture(job.picture());
    }
    bool readsEveryFormat() const override { return everyFormat; }

    bool answer = true;
    bool everyFormat = false;  // as the X11 root, which decodes every format itself
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    std::vector<std::string> sinkStateAtCall;
    std::vector<std::string> sinkPaths;
    CountingSink sink;

  protected:
    bool setPicture(const std::string& path) override {
        paths.push_back(path);
        contents.push_back(!path.empty() && fileExists(path) ? readFile(path) : std::string());
        sinkStateAtCall.push_back(sink.ended);
        return answer;
    }
    bool setPictures(const std::vector<std::string>& many) override {
        paths.insert(paths.end(), many.begin(), many.end());
        return answer;
    }
};

TEST(EntryExtension, Table) {
    struct Row {
        std::string path;
        std::string extension;
        bool converted;
    };
    const std::vector<Row> rows{
        {"/home/u/Pics/Sea.JPG", ".jpg", true},
        {"/home/u/Pics/Sea.jpg", ".jpg", true},
        {"/home/u/Pics/Sea.JpG", ".jpg", true},
        {"/home/u/Pics/Sea.jpeg", ".jpeg", false},
        {"/home/u/Pics/Sea.JPE", ".jpe", false},
        {"/home/u/Pics/Sea.bmp", ".bmp", false},
        {"/home/u/Pics.old/readme", "", false},
        {"/home/u/archive.tar.JPG", ".jpg", true},
        {"/home/u/.jpg", ".jpg", true},
        {"/home/u/name.", ".", false},
        {"Sea.jpg", ".jpg", true},
        {"", "", false},
        {"/", "", false},
        {"/home/u/Sea.jpg ", ".jpg ", false},
        // Only '/' separates folders here; a backslash is an ordinary character.
        {"/home/u/a.b\\c", ".b\\c", false},
        // Only ASCII letters change case; UTF-8 bytes stay as they are.
        {"/home/u/Море.ЖPG", ".Жpg", false},
        {"/home/u/Море.JPG", ".jpg", true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(murivex::asciiLowered(std::string(murivex::fileExtension(r.path))), r.extension)
            << r.path;
        EXPECT_EQ(isConvertedEntry(r.path), r.converted) << r.path;
    }
}

// None of the entries in the temporary folder is created, and the call must still succeed: the
// service alone decides what to do with such a path.
TEST(ApplyWallpaper, OtherEntriesGoToTheServiceUnchanged) {
    TempDir dir;
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    // Plays a bitmap left by an earlier conversion; finding the same text afterwards shows that it
    // was not written to.
    writeFile(bitmap, "previous bitmap");
    for (const std::string& entry :
         {dir.file("Sea.jpeg"), dir.file("Sea.jpe"), std::string("/pics.old/readme"),
          std::string(""), dir.file("Sea.bmp")}) {
        SCOPED_TRACE(entry);
        RecordingBackend backend;
        RecordingMessenger messenger;
        EXPECT_TRUE(applyWallpaper(entry, bitmap, backend, messenger, {}));
        EXPECT_EQ(backend.paths, std::vector<std::string>{entry});
        EXPECT_TRUE(backend.sinkPaths.empty());
        EXPECT_TRUE(messenger.texts("information").empty());
        EXPECT_EQ(readFile(bitmap), "previous bitmap");
    }
}

TEST(ApplyWallpaper, JpgEntryIsConvertedAndTheBitmapHandedOver) {
    TempDir dir;
    const std::string folder = dir.file("Pics.2024");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string made =
        jpegtest::makeJpegWithCjpeg(folder, "Sea", 40, 30, false, {"-progressive"});
    const std::string entry = folder + "/Sea.JPG";
    // The rename gives the entry its capital extension, which must still select the conversion.
    ASSERT_EQ(std::rename(made.c_str(), entry.c_str()), 0);
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    // Far longer than the new bitmap of 3654 bytes, so any remainder of the old content would show
    // in the size check below.
    writeFile(bitmap, std::string(500000, 'o'));

    RecordingBackend backend;
    RecordingMessenger messenger;
    EXPECT_TRUE(applyWallpaper(entry, bitmap, backend, messenger, {}));
    // An ASSERT, because contents[0] is used below and does not exist if no call was made.
    ASSERT_EQ(backend.paths, std::vector<std::string>{bitmap});
    EXPECT_EQ(backend.sinkPaths, std::vector<std::string>{bitmap});
    // The sink saw every row and was finished before the service was called.
    EXPECT_EQ(backend.sink.begun, 30);
    EXPECT_EQ(backend.sink.rows, 30);
    EXPECT_EQ(backend.sinkStateAtCall, std::vector<std::string>{"ok"});

    ASSERT_EQ(jpegtest::runDjpeg(entry, dir.file("ref.bmp"), {}), 0);
    // Compares the bytes the service could read during its call, not the file as it is afterwards.
    const jpegtest::Bmp handed = jpegtest::parseBmp(backend.contents[0]);
    EXPECT_EQ(handed.width, 40u);
    EXPECT_EQ(handed.height, 30u);
    EXPECT_EQ(handed.pixels, jpegtest::parseBmp(readFile(dir.file("ref.bmp"))).pixels);
    // A row is 40 * 3 = 120 bytes, already a multiple of four, so it has no padding; the headers
    // take 54 bytes.
    EXPECT_EQ(backend.contents[0].size(), 54u + 120 * 30);
    EXPECT_TRUE(messenger.shown.empty());
}

// A false answer gives one message and a false result, whether the entry was converted, names a
// missing file or is empty.
TEST(ApplyWallpaper, RefusalShowsTheInformationText) {
    TempDir dir;
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(dir.path(), "a", 8, 8, true, {});
    for (const std::string& entry : {jpeg, dir.file("missing.png"), std::string("")}) {
        SCOPED_TRACE(entry);
        RecordingBackend backend;
        backend.answer = false;
        RecordingMessenger messenger;
        EXPECT_FALSE(applyWallpaper(entry, dir.file("bitmap.bmp_mv"), backend, messenger, {}));
        EXPECT_EQ(backend.paths.size(), 1u);
        EXPECT_EQ(messenger.shown,
                  (std::vector<testsupport::Shown>{{"information", "Что-то не получилось..."}}));
    }
}

// The second picture is smaller and grey: 1718 bytes replace 54 + 192 * 48 = 9270, so both the
// length and the pixel format of the file must change.
TEST(ApplyWallpaper, SecondJpegReplacesTheFirst) {
    TempDir dir;
    const std::string first =
        jpegtest::makeJpegWithCjpeg(dir.path(), "first", 64, 48, false, {}, 1);
    const std::string second =
        jpegtest::makeJpegWithCjpeg(dir.path(), "second", 30, 20, true, {}, 2);
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    RecordingBackend backend;
    RecordingMessenger messenger;
    ASSERT_TRUE(applyWallpaper(first, bitmap, backend, messenger, {}));
    ASSERT_TRUE(applyWallpaper(second, bitmap, backend, messenger, {}));

    ASSERT_EQ(jpegtest::runDjpeg(second, dir.file("ref.bmp"), {"-colors", "236", "-dither", "fs"}),
              0);
    const std::string file = readFile(bitmap);
    // The colour table has 256 entries of four bytes, and the 30-byte rows are padded to 32.
    EXPECT_EQ(file.size(), 54u + 1024 + 32 * 20);
    const jpegtest::Bmp now = jpegtest::parseBmp(file);
    const jpegtest::Bmp ref = jpegtest::parseBmp(readFile(dir.file("ref.bmp")));
    EXPECT_EQ(now.pixels, ref.pixels);
    EXPECT_EQ(now.colourTable, ref.colourTable);
    EXPECT_EQ(backend.paths, (std::vector<std::string>{bitmap, bitmap}));
}

TEST(ApplyWallpaper, FailedConversionLeavesNoBitmapAndNoCall) {
    TempDir dir;
    const std::string good = jpegtest::makeJpegWithCjpeg(dir.path(), "good", 16, 16, false, {});
    const std::string broken = dir.file("broken.jpg");
    // The name selects the conversion, but the content lacks the JPEG start marker, which is
    // decoder message 53.
    writeFile(broken, "GIF89a not a jpeg");
    const std::string missing = dir.file("missing.jpg");
    const std::string bitmap = dir.file("bitmap.bmp_mv");

    struct Row {
        std::string entry;
        std::string error;
    };
    for (const Row& r :
         {Row{broken, "JPEG error #53"}, Row{missing, "Cannot open file " + missing}}) {
        SCOPED_TRACE(r.entry);
        RecordingBackend backend;
        RecordingMessenger messenger;
        // A successful conversion first, so that there is a bitmap whose removal can be seen. It
        // also makes the single call that is counted below.
        ASSERT_TRUE(applyWallpaper(good, bitmap, backend, messenger, {}));
        ASSERT_TRUE(fileExists(bitmap));
        // Stays in place if nothing is thrown, so a missing exception fails the comparison too.
        std::string error = "(none)";
        try {
            applyWallpaper(r.entry, bitmap, backend, messenger, {});
        } catch (const murivex::PlatformError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, r.error);
        EXPECT_FALSE(fileExists(bitmap));
        EXPECT_EQ(backend.paths.size(), 1u);
        EXPECT_TRUE(messenger.texts("information").empty());
    }
}

// An entry naming a FIFO, a device, a folder, a socket, a dangling link or an unreadable
// file: "Cannot open file" at once (never a wait in open, never an endless read), no
// bitmap, no call to the service.
TEST(ApplyWallpaper, JpgEntriesNamingNoRegularFileAreReportedAtOnce) {
    TempDir dir;
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    for (const auto& e : testsupport::hostileEntries(dir, ".jpg")) {
        SCOPED_TRACE(e.what);
        // /dev/zero itself has no ".jpg": it goes to the converter directly.
        const bool converted = isConvertedEntry(e.path);
        const std::string text = testsupport::inChild([&] {
            RecordingBackend backend;
            RecordingMessenger messenger;
            try {
                if (converted)
                    applyWallpaper(e.path, bitmap, backend, messenger);
                else
                    jpegtest::convertJpegToBmp(e.path, bitmap);
                return std::string("converted");
            } catch (const murivex::PlatformError& error) {
                return std::string(error.what()) + (backend.paths.empty() ? "" : ", then called");
            }
        });
        EXPECT_EQ(text, "Cannot open file " + e.path);
        EXPECT_FALSE(fileExists(bitmap));
    }
}

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Changes of the wallpaper run under a lock in a runtime folder of the test's own.
class ChangeTest : public ::testing::Test {
  protected:
    TempDir runtime;
    testsupport::EnvGuard runtimeFolder{"XDG_RUNTIME_DIR", runtime.path()};
    TempDir dir, pics;
};

// After a successful change, the monitor bitmaps (bitmap-N.bmp_mv) that no monitor
// shows any more go: all of them after one picture for every monitor; after a picture
// for each, those of monitors past the list and of monitors given an unconverted
// picture. A monitor that keeps its picture (an empty entry) keeps its bitmap; names the
// program never makes are left alone, and a refused change removes nothing.
TEST_F(ChangeTest, MonitorBitmapsNoMonitorShowsAreRemovedAfterASuccessfulChange) {
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(pics.path(), "sea", 16, 12, false, {});
    const std::string bmp = pics.file("plain.bmp");
    writeFile(bmp, "a bitmap entry");
    const std::set<std::string> notOurs = {
        "Fons.txt",        "bitmap-02.bmp_mv", "bitmap-1.bmp_mv",
        "bitmap-x.bmp_mv", "bitmap-2.bmp",     "bitmap-2.bmp_mv.old",
        "other-2.bmp_mv",  "bitmap--3.bmp_mv", "bitmap-4.bmp_mv" /* a folder */};
    struct Case {
        const char* what;
        std::vector<std::string> entries;  // one entry: applyWallpaper
        bool accepted;
        std::set<std::string> kept;  // of bitmap-2, -3 and -12
    } cases[] = {
        {"one picture", {bmp}, true, {}},
        {"one picture, refused",
         {bmp},
         false,
         {"bitmap-2.bmp_mv", "bitmap-3.bmp_mv", "bitmap-12.bmp_mv"}},
        {"two monitors, the second kept", {jpeg, ""}, true, {"bitmap-2.bmp_mv"}},
        {"three monitors, the second given a bitmap", {"", bmp, jpeg}, true, {"bitmap-3.bmp_mv"}},
        {"two monitors, refused",
         {jpeg, ""},
         false,
         {"bitmap-2.bmp_mv", "bitmap-3.bmp_mv", "bitmap-12.bmp_mv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.file("bitmap-4.bmp_mv"));
        for (const std::string& name : notOurs)
            if (name != "bitmap-4.bmp_mv") writeFile(dir.file(name), "not a monitor's bitmap");
        for (const char* name :
             {"bitmap.bmp_mv", "bitmap-2.bmp_mv", "bitmap-3.bmp_mv", "bitmap-12.bmp_mv"})
            writeFile(dir.file(name), "a bitmap");
        RecordingBackend backend;
        backend.answer = c.accepted;
        RecordingMessenger messenger;
        const std::string bitmap = dir.file("bitmap.bmp_mv");
        if (c.entries.size() == 1)
            EXPECT_EQ(applyWallpaper(c.entries[0], bitmap, backend, messenger), c.accepted);
        else
            EXPECT_EQ(murivex::applyWallpapers(c.entries, bitmap, backend, messenger), c.accepted);
        std::set<std::string> expected = notOurs;
        expected.insert("bitmap.bmp_mv");
        expected.insert(c.kept.begin(), c.kept.end());
        EXPECT_EQ(namesIn(dir.path()), expected);
    }
}

// A picture for each monitor follows the rule a single picture does: with all formats on,
// a PNG and a WebP are converted into their monitors' bitmaps; off, the PNG and a bitmap
// go to the desktop as they are (the WebP, which a desktop may not read, is converted
// still), and a ".jpg" is converted either way.
TEST_F(ChangeTest, EachMonitorsPictureIsConvertedAsASinglePictureIs) {
    const std::string png = MURIVEX_SOURCE_DIR "/fuzz/corpus/decode_png/rgb-opaque.png";
    const std::string webp = MURIVEX_SOURCE_DIR "/fuzz/corpus/decode_webp/animated.webp";
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(pics.path(), "sea", 16, 12, false, {});
    const std::string bmp = pics.file("plain.bmp");
    writeFile(bmp, "a bitmap entry");
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    auto monitor = [&](std::size_t i) { return murivex::monitorBitmapPath(bitmap, i); };
    for (bool allFormats : {true, false}) {
        SCOPED_TRACE(allFormats ? "all formats" : "the classic rule");
        RecordingBackend backend;
        RecordingMessenger messenger;
        ASSERT_TRUE(murivex::applyWallpapers({png, webp, bmp, jpeg}, bitmap, backend, messenger, {},
                                             allFormats));
        const std::vector<std::string> expected =
            allFormats ? std::vector<std::string>{monitor(0), monitor(1), bmp, monitor(3)}
                       : std::vector<std::string>{png, monitor(1), bmp, monitor(3)};
        EXPECT_EQ(backend.paths, expected);
        for (const std::string& path : expected)
            if (path != png && path != bmp) {
                EXPECT_EQ(readFile(path).substr(0, 2), "BM") << path;
            }
        EXPECT_TRUE(messenger.shown.empty());
    }
}

// With the switch of all formats off, a desktop that is handed a path gets a picture in a
// format it may not read as a bitmap the decoder made, judged by content whatever its
// name; BMP, JPEG, PNG and GIF, ".bmp" and ".jpg" entries, what is no picture and what
// is no regular file go as they went, and so does all of it to a backend that reads
// every format itself.
TEST_F(ChangeTest, APictureTheDesktopMayNotReadIsConvertedWithTheSwitchOff) {
    const std::string corpus = MURIVEX_SOURCE_DIR "/fuzz/corpus/";
    auto copied = [&](const std::string& from, const std::string& name) {
        writeFile(pics.file(name), readFile(corpus + from));
        return pics.file(name);
    };
    ASSERT_EQ(::mkfifo(pics.file("fifo.webp").c_str(), 0600), 0);
    writeFile(pics.file("text.txt"), "no picture at all");
    // A drawing told by its first element past a long licence comment, and a page that
    // only holds one: told as the decoder tells them.
    writeFile(pics.file("licensed.svg"),
              "<?xml version='1.0'?>\n<!-- " + std::string(70000, 'x') + " -->\n" +
                  readFile(corpus + "decode_svg/desktop-base-lines.svg")
                      .substr(readFile(corpus + "decode_svg/desktop-base-lines.svg").find("<svg")));
    writeFile(pics.file("page.svg"), "<html><body><svg width='4' height='4'/></body></html>");
    struct Case {
        std::string entry;
        bool converted;
    } cases[] = {
        {copied("decode_webp/animated.webp", "a.webp"), true},
        {copied("decode_webp/animated.webp", "webp named nothing"), true},
        {copied("decode_webp/animated.webp", "webp.png"), true},
        {copied("decode_svg/gnome-backgrounds-drool-d.svg", "drool.svg"), true},
        {copied("decode_svg/desktop-base-emerald-1280x1024.svgz", "e.svgz"), true},
        {pics.file("licensed.svg"), true},
        {pics.file("page.svg"), false},
        {copied("decode_heif/opaque.avif", "o.avif"), true},
        {copied("decode_heif/opaque.heic", "o.heic"), true},
        {copied("decode_jxl/lossless.jxl", "l.jxl"), true},
        {copied("decode_tiff/rgb-plain.tif", "r.tif"), true},
        {copied("decode_png/rgb-opaque.png", "r.png"), false},
        {copied("decode_png/rgb-opaque.png", "png.webp"), false},
        {copied("decode_webp/animated.webp", "webp.bmp"), false},
        {copied("decode_webp/animated.webp", "webp.BMP"), false},
        {pics.file("text.txt"), false},
        {pics.file("missing.webp"), false},
    };
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    for (bool everyFormat : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.entry + (everyFormat ? " (a backend reading every format)" : ""));
            const bool converted = c.converted && !everyFormat;
            std::filesystem::remove(bitmap);
            RecordingBackend backend;
            backend.everyFormat = everyFormat;
            RecordingMessenger messenger;
            EXPECT_TRUE(applyWallpaper(c.entry, bitmap, backend, messenger, {}));
            EXPECT_EQ(backend.paths, std::vector<std::string>{converted ? bitmap : c.entry});
            ASSERT_EQ(backend.contents.size(), 1u);
            if (converted) {
                EXPECT_EQ(backend.contents[0].substr(0, 2), "BM");
            }
            EXPECT_EQ(fileExists(bitmap), converted);
            // Each monitor's picture follows the same rule.
            RecordingBackend each;
            each.everyFormat = everyFormat;
            EXPECT_TRUE(murivex::applyWallpapers({"", c.entry}, bitmap, each, messenger, {}));
            EXPECT_EQ(each.paths,
                      (std::vector<std::string>{
                          "", converted ? murivex::monitorBitmapPath(bitmap, 1) : c.entry}));
            EXPECT_TRUE(messenger.shown.empty());
        }
    // A FIFO is never opened to judge it: it goes to the backend, which refuses it.
    EXPECT_EQ(testsupport::inChild([&] {
                  RecordingBackend each;
                  RecordingMessenger messenger;
                  murivex::applyWallpapers({pics.file("fifo.webp")}, bitmap, each, messenger, {});
                  return each.paths.at(0);
              }),
              pics.file("fifo.webp"));
}

// GNOME, its settings in a key file: its own WebP wallpaper (or a WebP of the test's when
// it is not installed), with the switch of all formats off, is shown as a bitmap, not
// refused.
TEST_F(ChangeTest, GnomeGetsItsOwnWebpWallpaperWithTheSwitchOff) {
    std::string webp = "/usr/share/backgrounds/gnome/adwaita-l.webp";
    if (!fileExists(webp)) {
        webp = pics.file("adwaita-l.webp");
        writeFile(webp, readFile(MURIVEX_SOURCE_DIR "/fuzz/corpus/decode_webp/animated.webp"));
    }
    testsupport::EnvGuard keyfile("GSETTINGS_BACKEND", std::string("keyfile"));
    testsupport::EnvGuard config("XDG_CONFIG_HOME", pics.file("config"));
    testsupport::EnvGuard data("XDG_DATA_HOME", pics.file("data"));
    murivex::GsettingsWallpaperBackend gnome(murivex::GsettingsDesktop::Gnome);
    RecordingMessenger messenger;
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    ASSERT_TRUE(applyWallpaper(webp, bitmap, gnome, messenger, {}));
    EXPECT_TRUE(messenger.shown.empty());
    const std::string copy = gnome.desktopCopy().current();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(readFile(copy), readFile(bitmap));
    EXPECT_EQ(readFile(copy).substr(0, 2), "BM");
    const std::string uri =
        murivex::runTool({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}).out;
    EXPECT_EQ(uri, "'" + murivex::fileUriFor(copy) + "'\n");
}

// A conversion killed before its rename can leave a hidden temporary beside the bitmap
// (where the file system has no unnamed files); the next change removes those of the
// bitmaps, and no other file's.
// A backend that keeps a picture for the dark style, as GNOME does: what its setPicture was
// given for each style, through the seam's own setWallpaper(job).
class PairBackend : public murivex::WallpaperBackend {
  public:
    std::string name() const override { return "pairs"; }
    bool takesDarkVariant() const override { return true; }
    std::vector<std::string> light, dark;

  protected:
    bool setPicture(const std::string& path) override {
        light.push_back(path);
        dark.push_back(darkVariant_);
        return true;
    }
};

// A light and dark pair of JPEGs reaches such a desktop as one job: each variant is
// converted into its own bitmap before the desktop is asked, and the dark one is only this
// change's (the next picture, no pair, gives both styles its own). With pairs off, or a
// dark variant that cannot be converted, the desktop is given no dark one.
TEST_F(ChangeTest, ALightAndDarkPairIsOneJobWithEachVariantConverted) {
    TempDir data;
    testsupport::EnvGuard home{"XDG_DATA_HOME", data.path()};
    testsupport::EnvGuard dirs{"XDG_DATA_DIRS", data.path()};
    const std::string light = jpegtest::makeJpegWithCjpeg(pics.path(), "sea-l", 16, 12, false, {});
    const std::string dark =
        jpegtest::makeJpegWithCjpeg(pics.path(), "sea-d", 20, 10, false, {}, 7);
    const std::string plain = pics.file("plain.bmp");
    writeFile(plain, "a bitmap entry");
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    const std::string darkBitmap = dir.file("bitmap-dark.bmp_mv");
    const murivex::PictureChoice pairs{.lightDark = true, .location = std::nullopt};

    PairBackend backend;
    RecordingMessenger messenger;
    ASSERT_TRUE(applyWallpaper(light, bitmap, backend, messenger, {}, false, pairs));
    ASSERT_EQ(backend.light, std::vector<std::string>{bitmap});
    ASSERT_EQ(backend.dark, std::vector<std::string>{darkBitmap});
    EXPECT_EQ(jpegtest::parseBmp(readFile(bitmap)).width, 16u);
    ASSERT_EQ(jpegtest::runDjpeg(dark, dir.file("ref.bmp"), {}), 0);
    const jpegtest::Bmp darkShown = jpegtest::parseBmp(readFile(darkBitmap));
    EXPECT_EQ(darkShown.width, 20u);
    EXPECT_EQ(darkShown.pixels, jpegtest::parseBmp(readFile(dir.file("ref.bmp"))).pixels);

    ASSERT_TRUE(applyWallpaper(plain, bitmap, backend, messenger, {}, false, pairs));
    ASSERT_TRUE(applyWallpaper(light, bitmap, backend, messenger, {}, false, {}));
    EXPECT_EQ(backend.light, (std::vector<std::string>{bitmap, plain, bitmap}));
    EXPECT_EQ(backend.dark, (std::vector<std::string>{darkBitmap, "", ""}));

    writeFile(dark, "no JPEG at all");
    EXPECT_THROW(applyWallpaper(light, bitmap, backend, messenger, {}, false, pairs),
                 murivex::PlatformError);
    EXPECT_EQ(backend.light.size(), 3u);
    EXPECT_FALSE(fileExists(darkBitmap));
    EXPECT_TRUE(messenger.shown.empty());
}

TEST_F(ChangeTest, TemporariesAKilledConversionLeftAreRemovedAtTheNextChange) {
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(pics.path(), "sea", 16, 12, false, {});
    const std::set<std::string> others = {".Fons.txt.tmp18d2e5c1f4a-3039-0",
                                          ".bitmap.bmp_mv.tmp-not-ours!", ".bitmap.bmp_mv.lock",
                                          ".other.bmp_mv.tmp18d2e5c1f4a-3039-0"};
    for (const std::string& name : others) writeFile(dir.file(name), "kept");
    for (const char* name :
         {".bitmap.bmp_mv.tmp18d2e5c1f4a-3039-0", ".bitmap-2.bmp_mv.tmpab12-1-2"})
        writeFile(dir.file(name), std::string(100000, '\0'));
    RecordingBackend backend;
    RecordingMessenger messenger;
    ASSERT_TRUE(applyWallpaper(jpeg, dir.file("bitmap.bmp_mv"), backend, messenger));
    std::set<std::string> expected = others;
    expected.insert("bitmap.bmp_mv");
    EXPECT_EQ(namesIn(dir.path()), expected);
}

// While another process holds the change lock, a change waits for it; one that cannot
// have the lock at all (no runtime folder to put it in, a lock file that cannot be
// opened) goes on without it and the log says why.
TEST_F(ChangeTest, AChangeWaitsForTheLockAndGoesOnWithoutOneItCannotHave) {
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(pics.path(), "sea", 16, 12, false, {});
    const std::string lockPath = runtime.file("murivex/change.lock");
    std::filesystem::create_directories(runtime.file("murivex"));
    writeFile(lockPath, "");
    // flock(1) holds it for a while.
    const pid_t holder = murivex::spawnProgram({"flock", lockPath, "sleep", "0.6"}, {});
    ASSERT_GT(holder, 0);
    const murivex::UniqueFd probe(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            if (::flock(probe.get(), LOCK_EX | LOCK_NB) != 0) return true;
            ::flock(probe.get(), LOCK_UN);
            return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(1)));
    {
        RecordingBackend backend;
        RecordingMessenger messenger;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(applyWallpaper(jpeg, dir.file("bitmap.bmp_mv"), backend, messenger));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
            << "the change did not wait for the lock";
        int status = 0;
        EXPECT_EQ(::waitpid(holder, &status, WNOHANG), holder) << "it ran before the holder ended";
    }

    struct Case {
        const char* what;
        std::function<void()> make;
        std::string said;
    } cases[] = {
        {"the runtime folder's murivex is a file",
         [&] {
             std::filesystem::remove_all(runtime.file("murivex"));
             writeFile(runtime.file("murivex"), "");
         },
         "Not a directory"},
        {"the lock is a folder",
         [&] {
             std::filesystem::remove_all(runtime.file("murivex"));
             std::filesystem::create_directories(lockPath);
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        testsupport::LogCapture log;
        RecordingBackend backend;
        RecordingMessenger messenger;
        ::unlink(dir.file("bitmap.bmp_mv").c_str());
        EXPECT_TRUE(applyWallpaper(jpeg, dir.file("bitmap.bmp_mv"), backend, messenger));
        EXPECT_TRUE(fileExists(dir.file("bitmap.bmp_mv")));
        const std::vector<std::string> warnings = log.warnings("murivex.wallpaper");
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
            return w.find("without the lock") != std::string::npos &&
                   w.find(c.said) != std::string::npos;
        })) << log.dump();
    }
}

// "Cannot create file %s" stays the user's whole text; the cause goes to the log: the
// errno of a folder that is not there, the decoder's failure on a full disk (here a file
// size limit) with the space left.
TEST_F(ChangeTest, ABitmapThatCannotBeCreatedGivesItsCauseInTheLog) {
    const std::string small = jpegtest::makeJpegWithCjpeg(pics.path(), "small", 16, 12, false, {});
    const std::string large =
        jpegtest::makeJpegWithCjpeg(pics.path(), "large", 600, 400, false, {});
    struct Case {
        const char* what;
        std::string entry, bitmap;
        rlim_t fileSizeLimit;
        std::string cause;
    } cases[] = {
        {"no folder", small, dir.file("gone/bitmap.bmp_mv"), 0, "No such file or directory"},
        // The decoder's own errno: a file-size limit is told from a full disk.
        {"a full disk", large, dir.file("bitmap.bmp_mv"), 100 * 1024,
         "the decoder could not write it (File too large)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = testsupport::inChild([&] {
            if (c.fileSizeLimit > 0) {
                rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            testsupport::LogCapture log;
            RecordingBackend backend;
            RecordingMessenger messenger;
            std::string error = "(none)";
            try {
                applyWallpaper(c.entry, c.bitmap, backend, messenger);
            } catch (const murivex::PlatformError& e) {
                error = e.what();
            }
            std::string warnings;
            for (const std::string& w : log.warnings("murivex.wallpaper")) warnings += w + "\n";
            return error + "\n" + warnings;
        });
        const std::string error = said.substr(0, said.find('\n'));
        EXPECT_EQ(error, "Cannot create file " + c.bitmap);
        EXPECT_NE(said.find(c.cause, error.size()), std::string::npos) << said;
        EXPECT_FALSE(fileExists(c.bitmap));
    }
}

}  // namespace
