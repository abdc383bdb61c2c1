// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "core/apply_wallpaper.h"
#include "jpeg_fixtures.h"
#include "platform/system/error.h"
#include "support/hostile.h"
#include "support/recording.h"
#include "support/temp_dir.h"

using murivex::applyWallpaper;
using murivex::entryExtension;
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
// moment, and answers as told.
class RecordingBackend : public murivex::WallpaperBackend {
  public:
    std::string name() const override { return "recording"; }
    bool setWallpaper(const std::string& path) override {
        paths.push_back(path);
        // The file is read during the call, because a later conversion may replace or remove it.
        // An empty or missing path records an empty string, which keeps contents in step with
        // paths.
        contents.push_back(!path.empty() && fileExists(path) ? readFile(path) : std::string());
        // Copied now: looking at the sink after applyWallpaper has returned could not show whether
        // end came before this call.
        sinkStateAtCall.push_back(sink.ended);
        return answer;
    }
    // Hands out the same sink for each path. It is a member, so the backend must outlive the
    // conversion, and its row count is not reset between two conversions.
    murivex::RowSink* rowSinkFor(const std::string& path) override {
        sinkPaths.push_back(path);
        return &sink;
    }

    // Set to false to play a service that refuses the wallpaper.
    bool answer = true;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    std::vector<std::string> sinkStateAtCall;
    std::vector<std::string> sinkPaths;
    CountingSink sink;
};

// The extension starts at the last dot of the last path component, dot included, in lower case.
// "/home/u/Pics.old/readme" gives an empty one because its dot belongs to a folder, and "name."
// gives just ".". Only exactly ".jpg" selects the conversion, so ".jpeg" and ".jpg " with a
// trailing blank do not.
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
        EXPECT_EQ(entryExtension(r.path), r.extension) << r.path;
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
        // The whole outcome comes back as one string: the error text, with a suffix if the service
        // was called, or "converted". The single comparison below therefore rejects a wrong error,
        // a call to the service and an unexpected success.
        const std::string text = testsupport::inChild([&] {
            RecordingBackend backend;
            RecordingMessenger messenger;
            try {
                if (converted)
                    applyWallpaper(e.path, bitmap, backend, messenger);
                else
                    murivex::convertJpegToBmp(e.path, bitmap, {});
                return std::string("converted");
            } catch (const murivex::PlatformError& error) {
                return std::string(error.what()) + (backend.paths.empty() ? "" : ", then called");
            }
        });
        EXPECT_EQ(text, "Cannot open file " + e.path);
        EXPECT_FALSE(fileExists(bitmap));
    }
}

}  // namespace
