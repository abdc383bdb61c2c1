// SPDX-License-Identifier: MIT
// The hover thumbnails' cache, on real files in a private $XDG_CACHE_HOME: the names and
// keys the freedesktop standard gives them, when one counts, how it is written, and what
// happens when a picture or the cache folder will not cooperate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/in_process_decoder.h"
#include "app/sandboxed_decoder.h"
#include "app/thumbnail_cache.h"
#include "app/thumbnail_worker.h"
#include "log_capture.h"
#include "platform/system/version.h"
#include "temp_dir.h"

using namespace murivex;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The program's decoder (the sandboxed child), with every path it is asked to read
// recorded.
struct CountingDecoder {
    // Kept in call order. The cache reads its own thumbnails through the same function, so their
    // paths appear here beside those of the pictures.
    std::vector<std::string> paths;
    // The function returned holds a pointer to this object, which must therefore stay in place and
    // outlive every copy of it.
    PictureDecodeFn fn() {
        return [this](const std::string& path, int maxSide, std::string* error) {
            paths.push_back(path);
            return sandboxedPictureDecoder()(path, maxSide, error);
        };
    }
    long count(const std::string& path) const {
        return std::count(paths.begin(), paths.end(), path);
    }
};

// PNG, the default, is lossless, so tests may compare exact colours; for JPEG they check the size
// or allow a tolerance. A failed ASSERT here ends only this helper, not the test that called it.
void savePicture(const std::string& path, QSize size, QColor colour, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << path;
}

// Sets access and modification time alike, in whole seconds, so the text expected in Thumb::MTime
// is known beforehand and does not depend on the clock.
void setMtime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The name the standard gives, worked out here with Qt's own URL encoding (which agrees
// with the cache's for a plain path).
std::string expectedName(const std::string& path) {
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png";
}

// A text key of a PNG as Qt's PNG reader sees it (on the image read: the reader's own
// text() cuts keys at their first ':').
QString key(const std::string& png, const char* name) {
    // A file that cannot be read or a key that is absent gives an empty string, so the comparison
    // fails instead of crashing.
    return QImage(QString::fromStdString(png)).text(QString::fromLatin1(name));
}

// Gives each test its own picture folder and cache home. The order of the members matters: the
// cache is built from the decoder's function and the cache folder's path, so both must come before
// it, and they are destroyed after it.
class ThumbnailCacheTest : public ::testing::Test {
  protected:
    TempDir pictures, cacheHome;
    CountingDecoder decoder;
    ThumbnailCache cache{decoder.fn(), cacheHome.path()};

    // Only works out where the thumbnail belongs; the file need not exist. Tests use it both to
    // look for a result and to plant a thumbnail of their own.
    std::string large(const std::string& picture) {
        return cacheHome.path() + "/thumbnails/large/" + expectedName(picture);
    }
    // Markers use the same file name as thumbnails but live in a folder that carries the program's
    // version.
    std::string failMarker(const std::string& picture) {
        return cacheHome.path() + "/thumbnails/fail/murivex-" + MURIVEX_VERSION + "/" +
               expectedName(picture);
    }
};

}  // namespace

TEST(ThumbnailNames, FileUriEscapesAsGlibDoesAndNamesItByItsMd5) {
    struct Case {
        const char* path;
        const char* uri;
    };
    // Letters, digits and the marks in the third row stay as they are, and other bytes become %
    // and two upper-case hex digits. The last row shows that the path is treated as bytes: the
    // first Cyrillic letter, D0 9B in UTF-8, gives %D0%9B, and a lone FF, which is not valid
    // UTF-8, gives %FF.
    const Case cases[] = {
        {"/home/u/a.png", "file:///home/u/a.png"},
        {"/p/a b#c%d?.jpg", "file:///p/a%20b%23c%25d%3F.jpg"},
        {"/p/!$&'()*+,-.:=@_~/x.jpg", "file:///p/!$&'()*+,-.:=@_~/x.jpg"},
        {"/p/;<>[\\]^`{|}\".jpg", "file:///p/%3B%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%22.jpg"},
        {"/\xd0\x9b\xd0\xb5\xd1\x82\xd0\xbe/\xff.jpg", "file:///%D0%9B%D0%B5%D1%82%D0%BE/%FF.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailCache::fileUri(c.path), c.uri);
        // The hash is taken over the escaped URI, not over the path, so any difference in escaping
        // would give another file name.
        const QByteArray md5 =
            QCryptographicHash::hash(QByteArray(c.uri), QCryptographicHash::Md5).toHex();
        EXPECT_EQ(ThumbnailCache::thumbnailName(c.uri), md5.toStdString() + ".png");
    }
    // The standard's own example.
    EXPECT_EQ(ThumbnailCache::thumbnailName("file:///home/jens/photos/me.png"),
              "c6ee772d9e49320e97ec29a7eb5b1697.png");
}

TEST_F(ThumbnailCacheTest, AFreshThumbnailIsWrittenWithTheStandardsNameKeysAndModes) {
    const std::string picture = pictures.file("wide.png");
    // The longer side decides the scale: 600 becomes 256, and 300 * 256 / 600 gives 128.
    savePicture(picture, {600, 300}, Qt::red);
    setMtime(picture, 1'700'000'000);

    const ThumbnailCache::Result r = cache.thumbnail(picture);
    EXPECT_EQ(r.source, ThumbnailCache::Source::made);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->size(), QSize(256, 128));  // fits 256, aspect kept
    EXPECT_EQ(r.image->pixelColor(128, 64), QColor(Qt::red));

    const std::string thumb = large(picture);
    ASSERT_TRUE(testsupport::fileExists(thumb)) << thumb;
    EXPECT_EQ(key(thumb, "Thumb::URI").toStdString(), "file://" + picture);
    EXPECT_EQ(key(thumb, "Thumb::MTime"), "1700000000");
    // This key holds the size of the picture's file in bytes, not its dimensions and not the
    // thumbnail's size.
    EXPECT_EQ(key(thumb, "Thumb::Size").toLongLong(),
              static_cast<long long>(std::filesystem::file_size(picture)));
    EXPECT_EQ(key(thumb, "Software").toStdString(), std::string("Murivex ") + MURIVEX_VERSION);
    // Read back from disk, since the image returned above could be right while the stored one is
    // wrong.
    QImage written(QString::fromStdString(thumb));
    EXPECT_EQ(written.size(), QSize(256, 128));
    EXPECT_EQ(written.pixelColor(10, 10), QColor(Qt::red));
    // Only the owner may read the thumbnail or enter the folders made for it.
    EXPECT_EQ(testsupport::fileMode(thumb), 0600u);
    EXPECT_EQ(testsupport::fileMode(cacheHome.path() + "/thumbnails"), 0700u);
    EXPECT_EQ(testsupport::fileMode(cacheHome.path() + "/thumbnails/large"), 0700u);
    // Nothing else in the folder: the temporary file became the thumbnail.
    EXPECT_EQ(testsupport::listFolder(cacheHome.path() + "/thumbnails/large"),
              std::vector<std::string>{expectedName(picture)});

    // A small picture is kept at its own size, not blown up.
    const std::string small = pictures.file("small.jpg");
    // Fitting 40 to 256 would enlarge the picture 6.4 times; the scale must not go above 1.
    savePicture(small, {40, 30}, Qt::blue, "JPG");
    const ThumbnailCache::Result s = cache.thumbnail(small);
    ASSERT_TRUE(s.image);
    EXPECT_EQ(s.image->size(), QSize(40, 30));
}

TEST_F(ThumbnailCacheTest, AValidThumbnailIsUsedWithoutDecodingThePictureAndAStaleOneIsRemade) {
    const std::string picture = pictures.file("p.png");
    savePicture(picture, {300, 300}, Qt::red);
    setMtime(picture, 1'600'000'000);
    ASSERT_EQ(cache.thumbnail(picture).source, ThumbnailCache::Source::made);
    // The baseline for the counts below: making the thumbnail read the picture once.
    ASSERT_EQ(decoder.count(picture), 1);

    const ThumbnailCache::Result again = cache.thumbnail(picture);
    EXPECT_EQ(again.source, ThumbnailCache::Source::cached);
    EXPECT_EQ(decoder.count(picture), 1);  // the picture itself was not read again
    // The stored thumbnail is itself an image file and goes through the same decoder. It counts
    // once because the first call had no thumbnail to read.
    EXPECT_EQ(decoder.count(large(picture)), 1);
    ASSERT_TRUE(again.image);
    EXPECT_EQ(again.image->size(), QSize(256, 256));
    EXPECT_EQ(again.image->pixelColor(5, 5), QColor(Qt::red));

    // The picture changes (a new modification time): the thumbnail is made again.
    savePicture(picture, {300, 150}, Qt::blue);
    // Saving stamped the file with the current time, so the time is set again, a single second
    // after the old one: the smallest step the key can show.
    setMtime(picture, 1'600'000'001);
    const ThumbnailCache::Result remade = cache.thumbnail(picture);
    EXPECT_EQ(remade.source, ThumbnailCache::Source::made);
    EXPECT_EQ(decoder.count(picture), 2);
    ASSERT_TRUE(remade.image);
    EXPECT_EQ(remade.image->pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(key(large(picture), "Thumb::MTime"), "1600000001");
    // The stored file must be replaced as well, or the next call would find the old red one.
    EXPECT_EQ(QImage(QString::fromStdString(large(picture))).pixelColor(5, 5), QColor(Qt::blue));
}

TEST_F(ThumbnailCacheTest, ThumbnailsOfOtherProgramsCountByTheirKeysWhateverTheChunkKind) {
    // Another program's thumbnails, keyed as Qt writes them (long values compressed):
    // one for this very file, one at the same name for another file, one too old.
    const std::string picture =
        pictures.file("a rather long folder name/and a long picture name too.png");
    // The picture's name contains a folder, which must exist before the picture can be saved.
    std::filesystem::create_directories(pictures.file("a rather long folder name"));
    savePicture(picture, {64, 64}, Qt::red);
    setMtime(picture, 1'650'000'000);
    std::filesystem::create_directories(cacheHome.path() + "/thumbnails/large");
    struct Case {
        std::string uri, mtime;
        ThumbnailCache::Source expected;
    };
    // Both keys have to match before a thumbnail counts. The second row has the right time but
    // another file's URI, and the third has the right URI but a time one second before the
    // picture's.
    const Case cases[] = {
        {ThumbnailCache::fileUri(picture), "1650000000", ThumbnailCache::Source::cached},
        {"file:///somewhere/else.png", "1650000000", ThumbnailCache::Source::made},
        {ThumbnailCache::fileUri(picture), "1649999999", ThumbnailCache::Source::made},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri + " " + c.mtime);
        QImage theirs(64, 64, QImage::Format_RGB32);
        theirs.fill(Qt::green);
        theirs.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(c.uri));
        theirs.setText(QStringLiteral("Thumb::MTime"), QString::fromStdString(c.mtime));
        // Each row overwrites the file at this name, including the one the cache made in the row
        // before, so the rows do not affect one another.
        ASSERT_TRUE(theirs.save(QString::fromStdString(large(picture)), "PNG"));
        const ThumbnailCache::Result r = cache.thumbnail(picture);
        EXPECT_EQ(r.source, c.expected);
        ASSERT_TRUE(r.image);
        // The colour tells where the image came from: green is the planted thumbnail, red is the
        // picture decoded afresh.
        EXPECT_EQ(r.image->pixelColor(1, 1), c.expected == ThumbnailCache::Source::cached
                                                 ? QColor(Qt::green)
                                                 : QColor(Qt::red));
    }
}

TEST_F(ThumbnailCacheTest,
       APictureThatCannotBeDecodedIsMarkedFailedAndNotTriedAgainUntilItChanges) {
    const std::string broken = pictures.file("broken.png");
    // The PNG signature is intact but what follows is plain text, so the file passes for a PNG
    // until it is decoded.
    writeFile(broken, "\x89PNG\r\n\x1a\nthis is no picture");
    setMtime(broken, 1'500'000'000);
    testsupport::LogCapture log;

    const ThumbnailCache::Result r = cache.thumbnail(broken);
    EXPECT_EQ(r.source, ThumbnailCache::Source::failed);
    EXPECT_FALSE(r.image);
    const std::string marker = failMarker(broken);
    ASSERT_TRUE(testsupport::fileExists(marker)) << marker;
    // The marker is a PNG with the same keys as a thumbnail, which is how a later call can tell
    // that it belongs to this file at this modification time.
    EXPECT_EQ(key(marker, "Thumb::URI").toStdString(), "file://" + broken);
    EXPECT_EQ(key(marker, "Thumb::MTime"), "1500000000");
    EXPECT_EQ(testsupport::fileMode(marker), 0600u);
    EXPECT_FALSE(testsupport::fileExists(large(broken)));
    // One warning per failure, and it names the picture.
    ASSERT_EQ(log.warnings("murivex.thumbnails").size(), 1u) << log.dump();
    EXPECT_NE(log.warnings("murivex.thumbnails")[0].find(broken), std::string::npos);

    EXPECT_EQ(cache.thumbnail(broken).source, ThumbnailCache::Source::failed);
    EXPECT_EQ(decoder.count(broken), 1);  // the marker answered

    // Repaired (a new modification time): tried again, and made.
    savePicture(broken, {10, 10}, Qt::red);
    // The marker still says 1500000000, so it no longer matches and does not hold back the new
    // attempt.
    setMtime(broken, 1'500'000'100);
    EXPECT_EQ(cache.thumbnail(broken).source, ThumbnailCache::Source::made);
    EXPECT_EQ(decoder.count(broken), 2);
}

TEST_F(ThumbnailCacheTest, NoFileOrNotARegularOneHasNoThumbnailAndIsNotRead) {
    // Opening a FIFO for reading waits until someone writes to it, so a decoder given this path
    // could hang. The kind of file has to be settled before any read.
    ASSERT_EQ(mkfifo(pictures.file("fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directory(pictures.file("folder.png"));
    for (const char* name : {"missing.png", "fifo.png", "folder.png"}) {
        SCOPED_TRACE(name);
        // The result is none, not failed: these paths have no contents to judge, so no marker is
        // left for them either.
        EXPECT_EQ(cache.thumbnail(pictures.file(name)).source, ThumbnailCache::Source::none);
    }
    EXPECT_TRUE(decoder.paths.empty());
    // Not even the cache's folders are made when there is nothing to store.
    EXPECT_FALSE(testsupport::fileExists(cacheHome.path() + "/thumbnails"));
}

TEST(ThumbnailCache, AnUnwritableCacheStillGivesTheThumbnailAndLogsWhy) {
    TempDir pictures, home;
    // The cache folder's place is taken by a file: no folder can be made there.
    const std::string blocked = home.file("cache");
    writeFile(blocked, "not a folder");
    ThumbnailCache cache(inProcessPictureDecoder(), blocked);
    const std::string picture = pictures.file("p.jpg");
    savePicture(picture, {50, 20}, Qt::red, "JPG");
    testsupport::LogCapture log;
    const ThumbnailCache::Result r = cache.thumbnail(picture);
    // Failing to store the thumbnail does not change the result: the caller gets the image, and
    // only the log tells of the trouble.
    EXPECT_EQ(r.source, ThumbnailCache::Source::made);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->size(), QSize(50, 20));
    const std::vector<std::string> warnings = log.warnings("murivex.thumbnails");
    ASSERT_EQ(warnings.size(), 1u) << log.dump();
    // The warning has to name the folder that could not be made along with the system's reason,
    // which is "Not a directory" because a parent in the path is a file.
    EXPECT_NE(warnings[0].find(blocked + "/thumbnails/large"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Not a directory"), std::string::npos) << warnings[0];
    // The file in the way must be neither removed nor replaced.
    EXPECT_EQ(testsupport::readFile(blocked), "not a folder");
}

// A phone photo stored on its side (EXIF orientation 6: turned a quarter clockwise to
// stand) has an upright thumbnail from either decoder: its stored left half (red) on top.
TEST(SandboxedDecoder, ThumbnailsOfTurnedPhotosStandUpright) {
    TempDir dir;
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(QColor(0, 0, 255));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) stored.setPixelColor(x, y, QColor(255, 0, 0));
    ASSERT_TRUE(stored.save(QString::fromStdString(dir.file("plain.jpg")), "JPG", 95));
    // EXIF, little-endian: one directory entry, Orientation (0x0112), a SHORT of 6.
    const std::string exif(
        "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    const std::string jpeg = testsupport::readFile(dir.file("plain.jpg"));
    writeFile(dir.file("turned.jpg"), jpeg.substr(0, 2) + "\xFF\xE1" + char(0) +
                                          char(exif.size() + 2) + exif + jpeg.substr(2));
    for (const auto& [name, decode] : {std::pair{"sandboxed", sandboxedPictureDecoder()},
                                       std::pair{"in process", inProcessPictureDecoder()}}) {
        SCOPED_TRACE(name);
        std::string error;
        const std::optional<QImage> image = decode(dir.file("turned.jpg"), 256, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_LE(std::abs(image->width() - 128), 1);
        EXPECT_EQ(image->height(), 256);
        EXPECT_GT(image->pixelColor(image->width() / 2, 64).red(), 200);
        EXPECT_GT(image->pixelColor(image->width() / 2, 192).blue(), 200);
    }
}

// The program's decoder: every kind of file it is given comes back no larger than asked,
// in its colours; what cannot be decoded comes back as nothing, with the reason.
TEST(SandboxedDecoder, EveryPictureScaledToFitAndEveryFailureWithItsReason) {
    TempDir dir;
    struct Case {
        const char* name;
        QSize size;
        const char* format;
        QSize expected;
    };
    // The scale is 256 over the longer side, and never above 1. For 3000 x 2000 the height is 2000
    // * 256 / 3000 = 170.7, expected as 171; for 300 x 1200 the width is 300 * 256 / 1200 = 64.
    // The last row is a PNG named .gif, so the contents must decide the format.
    const Case cases[] = {
        {"photo.jpg", {3000, 2000}, "JPG", {256, 171}},
        {"tall.png", {300, 1200}, "PNG", {64, 256}},
        {"small.png", {40, 30}, "PNG", {40, 30}},
        {"plain.bmp", {1000, 500}, "BMP", {256, 128}},
        {"named-wrongly.gif", {512, 512}, "PNG", {256, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three clearly different channels, so that swapped ones are noticed: exchanging red and
        // blue would add up to a difference of 220, against the 12 allowed below.
        const QColor colour(200, 40, 90);
        savePicture(dir.file(c.name), c.size, colour, c.format);
        std::string error;
        const std::optional<QImage> image =
            sandboxedPictureDecoder()(dir.file(c.name), 256, &error);
        ASSERT_TRUE(image) << error;
        // Thinned and scaled: a side may come out one pixel short of the exact ratio.
        EXPECT_LE(std::abs(image->width() - c.expected.width()), 1) << image->width();
        EXPECT_LE(std::abs(image->height() - c.expected.height()), 1) << image->height();
        const QColor centre = image->pixelColor(image->width() / 2, image->height() / 2);
        // The differences of the three channels are summed, and a total of up to 12 leaves room
        // for the loss in JPEG and in scaling.
        EXPECT_LE(std::abs(centre.red() - colour.red()) +
                      std::abs(centre.green() - colour.green()) +
                      std::abs(centre.blue() - colour.blue()),
                  12)
            << centre.name().toStdString();
    }
    // The three failures differ: a right signature with wrong contents, no image at all, and no
    // file. Each must give a reason that contains the path.
    writeFile(dir.file("damaged.png"), "\x89PNG\r\n\x1a\n not really");
    writeFile(dir.file("text.jpg"), "hello");
    for (const char* name : {"damaged.png", "text.jpg", "missing.webp"}) {
        std::string error;
        EXPECT_FALSE(sandboxedPictureDecoder()(dir.file(name), 256, &error)) << name;
        EXPECT_NE(error.find(dir.file(name)), std::string::npos) << error;
    }
}

// Every bitmap is read as the X11 root reads it: a plain one streamed by our own reader,
// any other (RLE, 16 bits) by Qt's reader, none by the sandboxed decoder, which decodes no
// bitmap. Each thumbnail (of a picture smaller than asked, so not scaled) is the picture
// Qt's reader sees, pixel for pixel; a bitmap no reader takes comes back as nothing, with
// the reason naming it.
TEST(SandboxedDecoder, EveryBitmapIsReadAsTheWallpaperReadsIt) {
    const std::string folder = MURIVEX_SOURCE_DIR "/fuzz/corpus/bmp_reader/";
    for (const char* name :
         {"rle8.bmp", "rgb16.bmp", "rgb24-bottom-up.bmp", "pal8-256.bmp", "mate-spring-pal8.bmp"}) {
        SCOPED_TRACE(name);
        const QImage want(QString::fromStdString(folder + name));
        ASSERT_FALSE(want.isNull());
        std::string error;
        const std::optional<QImage> image = sandboxedPictureDecoder()(folder + name, 64, &error);
        ASSERT_TRUE(image) << error;
        ASSERT_LE(std::max(want.width(), want.height()), 64);
        EXPECT_EQ(image->convertToFormat(QImage::Format_RGB32),
                  want.convertToFormat(QImage::Format_RGB32));
    }
    for (const char* name : {"truncated-header.bmp", "huge-dimensions.bmp"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(sandboxedPictureDecoder()(folder + name, 64, &error));
        EXPECT_NE(error.find(folder + name), std::string::npos) << error;
    }
}

TEST(InProcessDecoder, RegularFilesOnlyBoundedInSizeAndScaledOnTheWay) {
    TempDir t;
    savePicture(t.file("big.jpg"), {1000, 500}, Qt::blue, "JPG");
    std::string error;
    std::optional<QImage> image = inProcessPictureDecoder()(t.file("big.jpg"), 256, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->size(), QSize(256, 128));

    // A PNG claiming 40000 x 40000 pixels (1.6 gigapixels) is refused from its header.
    auto chunk = [](const char* type, QByteArray data) {
        QByteArray body = QByteArray(type, 4) + data;
        quint32 crc = 0xFFFFFFFFu;
        for (char ch : body) {
            // char may be signed, and without the cast a byte of 0x80 or more would be widened
            // with ones and spoil the upper bits of the CRC.
            crc ^= static_cast<unsigned char>(ch);
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        crc ^= 0xFFFFFFFFu;
        QByteArray out;
        const auto length = static_cast<quint32>(data.size());
        // PNG stores numbers with the highest byte first, so the shifts run 24, 16, 8, 0.
        for (int s = 24; s >= 0; s -= 8) out.append(static_cast<char>((length >> s) & 0xFF));
        out += body;
        for (int s = 24; s >= 0; s -= 8) out.append(static_cast<char>((crc >> s) & 0xFF));
        return out;
    };
    QByteArray ihdr;
    // Width and then height, four bytes each: 40000 is 0x9C40 and is written as 00 00 9C 40.
    for (quint32 v : {40000u, 40000u})
        for (int s = 24; s >= 0; s -= 8) ihdr.append(static_cast<char>((v >> s) & 0xFF));
    // The length is given because the bytes include zeros, at which a plain C string would end.
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    // Sixteen bytes of image data are far too few for the pixels claimed, so an answer of "too
    // large" can only rest on the header.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                           chunk("IDAT", QByteArray(16, '\0')) + chunk("IEND", {});
    writeFile(t.file("huge.png"), png.toStdString());
    EXPECT_FALSE(inProcessPictureDecoder()(t.file("huge.png"), 256, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    ASSERT_EQ(mkfifo(t.file("fifo.jpg").c_str(), 0600), 0);
    // Cleared before each attempt, since the text left by the previous refusal would satisfy the
    // check that a reason was given.
    error.clear();
    EXPECT_FALSE(inProcessPictureDecoder()(t.file("fifo.jpg"), 256, &error));  // returns at once
    EXPECT_FALSE(error.empty());
    writeFile(t.file("text.png"), "hello");
    error.clear();
    EXPECT_FALSE(inProcessPictureDecoder()(t.file("text.png"), 256, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ThumbnailWorker, DecodesOffTheCallersThreadOneAtATimeAndOnlyTheNewestWaitingRequest) {
    TempDir pictures, cacheHome;
    for (const char* n : {"a.png", "b.png", "c.png"})
        savePicture(pictures.file(n), {8, 8}, Qt::red);
    // Guards everything that the decode function on the worker's thread shares with the test:
    // released, decoded, threads and the two counters.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::vector<std::string> decoded;
    std::vector<std::thread::id> threads;
    int running = 0, mostAtOnce = 0;
    // Notes the call and then waits, so the test decides how long the worker stays busy. The path
    // is recorded before the wait, which is how the test learns that decoding has begun.
    PictureDecodeFn decode = [&](const std::string& path, int maxSide, std::string* error) {
        {
            std::unique_lock lock(m);
            decoded.push_back(path);
            threads.push_back(std::this_thread::get_id());
            // Two calls inside the function at once would raise this to 2.
            mostAtOnce = std::max(mostAtOnce, ++running);
            // Waiting gives up the mutex, so the test can look at decoded meanwhile. Once released
            // is set, later calls pass straight through.
            cv.wait(lock, [&] { return released; });  // the first one holds the worker
            --running;
        }
        return inProcessPictureDecoder()(path, maxSide, error);
    };
    // Declared after the mutex, the condition and the vectors, which its decode function refers
    // to, so it is destroyed before them.
    ThumbnailWorker worker(decode, cacheHome.path());
    QSignalSpy finished(&worker, &ThumbnailWorker::finished);
    worker.request(pictures.file("a.png"));
    // The other requests must not be sent until a.png is being decoded; otherwise a.png could
    // itself be the waiting request that gets replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(m);
        return !decoded.empty();
    }));
    worker.request(pictures.file("b.png"));  // replaced by c before the worker is free
    worker.request(pictures.file("c.png"));
    {
        std::lock_guard lock(m);
        // Set under the mutex so that the change cannot fall between the waiting thread's check
        // and its sleep, where the notification would be missed.
        released = true;
    }
    cv.notify_all();
    // Three requests give two results, as b.png is dropped without a signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }));
    // A little more time for a third result to turn up, which the check after it would then catch.
    QTest::qWait(100);
    ASSERT_EQ(finished.size(), 2);
    // The first argument of the signal is the path and the second the image, if there is one.
    EXPECT_EQ(finished[0][0].value<std::string>(), pictures.file("a.png"));
    EXPECT_EQ(finished[1][0].value<std::string>(), pictures.file("c.png"));
    EXPECT_TRUE(finished[1][1].value<std::optional<QImage>>().has_value());
    std::lock_guard lock(m);
    EXPECT_EQ(decoded, (std::vector<std::string>{pictures.file("a.png"), pictures.file("c.png")}));
    EXPECT_EQ(mostAtOnce, 1);
    for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}
