// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libheif/heif.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QImageReader>
#include <cstdio>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/bitmap/row_sink.h"
#include "platform/decode/picture_decoder.h"
#include "platform/system/error.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

using murivex::decodePicture;
using murivex::DecodeRequest;
using murivex::PlatformError;
using testsupport::TempDir;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

int run(const std::vector<std::string>& argv) {
    return testsupport::runProcess(argv, {}, 60000);
}

// What the decoder told the sink, and the rows it gave, as an image.
class RecordingSink : public murivex::RowSink {
  public:
    void begin(int width, int height) override {
        events.push_back("begin " + std::to_string(width) + "x" + std::to_string(height));
        image = QImage(width, height, QImage::Format_RGB888);
    }
    void row(int y, const std::uint8_t* rgb) override {
        if (y != next) order = false;
        ++next;
        std::memcpy(image.scanLine(y), rgb, std::size_t(image.width()) * 3);
    }
    void end(bool ok) override { events.push_back(ok ? "end ok" : "end failed"); }
    std::vector<std::string> events;
    QImage image;
    int next = 0;
    bool order = true;
};

std::string errorOf(const DecodeRequest& request) {
    try {
        decodePicture(request);
    } catch (const PlatformError& e) {
        return e.what();
    }
    return {};
}

// Reference pixels composed on black as the decoder does: c * a / 255, rounded.
QImage onBlack(const QImage& rgba) {
    const QImage in = rgba.convertToFormat(QImage::Format_RGBA8888);
    QImage out(in.size(), QImage::Format_RGB888);
    for (int y = 0; y < in.height(); ++y) {
        const std::uint8_t* s = in.constScanLine(y);
        std::uint8_t* d = out.scanLine(y);
        for (int x = 0; x < in.width(); ++x, s += 4, d += 3)
            for (int c = 0; c < 3; ++c) d[c] = std::uint8_t((s[c] * s[3] + 127) / 255);
    }
    return out;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const std::uint8_t* p = x.constScanLine(row);
        const std::uint8_t* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

// A picture with every kind of pixel the formats carry: colour gradients, a band of
// straight alpha from clear to opaque, and fully clear corners.
QImage sourcePicture() {
    QImage img(61, 37, QImage::Format_RGBA8888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            int alpha = 255;
            if (y >= 12 && y < 24) alpha = x * 255 / (img.width() - 1);
            if ((x < 4 || x >= img.width() - 4) && (y < 4 || y >= img.height() - 4)) alpha = 0;
            img.setPixelColor(x, y, QColor(x * 4, y * 6, 255 - x * 3, alpha));
        }
    return img;
}

// Reads a PAM (dwebp -pam) as RGBA.
QImage readPam(const std::string& path) {
    const std::string pam = readFile(path);
    int w = 0, h = 0;
    std::sscanf(pam.c_str(), "P7\nWIDTH %d\nHEIGHT %d", &w, &h);
    const std::size_t at = pam.find("ENDHDR\n");
    if (at == std::string::npos || w <= 0 || h <= 0) return {};
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(y), pam.data() + at + 7 + std::size_t(y) * w * 4,
                    std::size_t(w) * 4);
    return img;
}

class DecodeTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Decodes `picture` into a bitmap and returns it, checking the sink saw the same rows.
    // `asTaken`: a JPEG too is shown as it was taken (upright, in sRGB; 24-bit then).
    QImage decoded(const std::string& picture, bool asTaken = false, int bits = 24) {
        const std::string out = dir.file("out.bmp");
        RecordingSink sink;
        DecodeRequest request;
        request.picture = picture;
        request.bitmap = out;
        request.sink = &sink;
        request.asTaken = asTaken;
        decodePicture(request);
        const QImage bmp(QString::fromStdString(out), "BMP");
        EXPECT_EQ(readFile(out).substr(28, 1), std::string(1, char(bits))) << "the bitmap's depth";
        EXPECT_TRUE(sink.order && sink.next == bmp.height()) << "rows top first, each once";
        EXPECT_EQ(sink.events, (std::vector<std::string>{"begin " + std::to_string(bmp.width()) +
                                                             "x" + std::to_string(bmp.height()),
                                                         "end ok"}));
        EXPECT_EQ(largestDifference(sink.image, bmp), 0) << "the sink's rows are the file's";
        return bmp;
    }
};

// Each format against its reference decoder, from fixtures made by the usual tools.
// The lossless ones must match exactly. Lossy WebP is decoded by the same libwebp that
// dwebp uses, so it must match exactly too.
TEST_F(DecodeTest, EachFormatGivesItsReferenceDecodersPixels) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));

    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> make;  // commands, run in order
        std::string file;
        std::function<QImage()> reference;
    };
    auto qtReads = [](const std::string& path) {
        return [path] { return onBlack(QImage(QString::fromStdString(path))); };
    };
    const std::vector<Case> cases{
        {"PNG (RGBA)", {}, png, qtReads(png)},
        {"PNG (palette, interlaced)",
         {{"convert", png, "-interlace", "PNG", "PNG8:" + dir.file("pal.png")}},
         dir.file("pal.png"),
         qtReads(dir.file("pal.png"))},
        {"PNG (grey)",
         {{"convert", png, "-alpha", "off", "-colorspace", "Gray", "-depth", "8",
           "PNG8:" + dir.file("grey.png")}},
         dir.file("grey.png"),
         qtReads(dir.file("grey.png"))},
        {"GIF",
         {{"convert", png, dir.file("a.gif")}},
         dir.file("a.gif"),
         qtReads(dir.file("a.gif"))},
        // TIFF (Qt has no TIFF reader here): lossless from the same pixels as the PNG.
        {"TIFF (RGBA, unassociated alpha)",
         {{"convert", png, "-compress", "LZW", dir.file("a.tif")}},
         dir.file("a.tif"),
         qtReads(png)},
        {"TIFF (RGB, no alpha)",
         {{"convert", png, "-background", "black", "-alpha", "remove", "-alpha", "off",
           dir.file("rgb.tif")}},
         dir.file("rgb.tif"),
         qtReads(png)},
        {"WebP lossless",
         {{"cwebp", "-quiet", "-lossless", "-exact", png, "-o", dir.file("ll.webp")},
          {"dwebp", "-quiet", dir.file("ll.webp"), "-pam", "-o", dir.file("ll.pam")}},
         dir.file("ll.webp"),
         [&] { return onBlack(readPam(dir.file("ll.pam"))); }},
        {"WebP lossy with alpha",
         {{"cwebp", "-quiet", "-q", "60", png, "-o", dir.file("lossy.webp")},
          {"dwebp", "-quiet", dir.file("lossy.webp"), "-pam", "-o", dir.file("lossy.pam")}},
         dir.file("lossy.webp"),
         [&] { return onBlack(readPam(dir.file("lossy.pam"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& command : c.make) ASSERT_EQ(run(command), 0) << command[0];
        const QImage expected = c.reference();
        ASSERT_FALSE(expected.isNull());
        const QImage got = decoded(c.file);
        EXPECT_EQ(got.size(), QSize(61, 37));
        EXPECT_EQ(largestDifference(got, expected), 0);
    }
    // The alpha band really was composed on black: a clear corner is black.
    EXPECT_EQ(QColor(decoded(png).pixel(0, 0)), QColor(0, 0, 0));
}

// The formats whose libraries the decoder loads when a picture needs them: HEIF and AVIF
// (libheif, with its HEVC and AV1 decoders) against heif-convert, which uses the same
// libheif, and JPEG XL against djxl (the same libjxl): the same pixels exactly, lossy as
// the files are, since the decoders are the same.
TEST_F(DecodeTest, LoadedFormatsGiveTheirReferenceDecodersPixels) {
    QImage source = sourcePicture().scaled(64, 48);
    const std::string png = dir.file("even.png");
    ASSERT_TRUE(source.save(QString::fromStdString(png)));
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> make;
        std::string file, reference;
    };
    const std::vector<Case> cases{
        {"HEIC with alpha",
         {{"heif-enc", "-q", "60", png, "-o", dir.file("a.heic")},
          {"heif-convert", dir.file("a.heic"), dir.file("heic.png")}},
         dir.file("a.heic"),
         dir.file("heic.png")},
        {"AVIF",
         {{"convert", png, dir.file("a.avif")},
          {"heif-convert", dir.file("a.avif"), dir.file("avif.png")}},
         dir.file("a.avif"),
         dir.file("avif.png")},
        {"JPEG XL lossy",
         {{"cjxl", png, dir.file("a.jxl"), "-d", "1"},
          {"djxl", dir.file("a.jxl"), dir.file("jxl.png")}},
         dir.file("a.jxl"),
         dir.file("jxl.png")},
        {"JPEG XL lossless",
         {{"cjxl", png, dir.file("ll.jxl"), "-d", "0"},
          {"djxl", dir.file("ll.jxl"), dir.file("lljxl.png")}},
         dir.file("ll.jxl"),
         dir.file("lljxl.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& command : c.make) ASSERT_EQ(run(command), 0) << command[0];
        const QImage expected = onBlack(QImage(QString::fromStdString(c.reference)));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(largestDifference(decoded(c.file), expected), 0);
    }
}

// A drawing (librsvg, as rsvg-convert draws it) at its own size, or covering the box it
// is given (the largest monitor) with its shape kept.
TEST_F(DecodeTest, DrawingsAreDrawnAsRsvgConvertDrawsThem) {
    const std::string file = dir.file("drawing.svg");
    writeFile(file,
              "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
              "<rect width='20' height='20' fill='#ff0000'/>"
              "<circle cx='30' cy='10' r='8' fill='blue' fill-opacity='0.5'/></svg>");
    ASSERT_EQ(run({"rsvg-convert", file, "-o", dir.file("own.png")}), 0);
    ASSERT_EQ(run({"rsvg-convert", "-w", "400", "-h", "200", file, "-o", dir.file("box.png")}), 0);
    EXPECT_EQ(largestDifference(decoded(file),
                                onBlack(QImage(QString::fromStdString(dir.file("own.png"))))),
              0);

    RecordingSink sink;
    DecodeRequest request;
    request.picture = file;
    request.bitmap = dir.file("box.bmp");
    request.sink = &sink;
    request.boxWidth = 400;  // 10 times its width; 5 times its height: it covers 400 x 200
    request.boxHeight = 100;
    decodePicture(request);
    const QImage boxed(QString::fromStdString(dir.file("box.bmp")), "BMP");
    EXPECT_EQ(boxed.size(), QSize(400, 200));
    EXPECT_EQ(
        largestDifference(boxed, onBlack(QImage(QString::fromStdString(dir.file("box.png"))))), 0);
}

// An animated GIF gives its first frame; an animated WebP too.
TEST_F(DecodeTest, AnimationsGiveTheirFirstFrame) {
    const std::string gif = dir.file("anim.gif");
    ASSERT_EQ(run({"convert", "-delay", "10", "-size", "20x10", "xc:#ff0000", "xc:#0000ff",
                   "xc:#00ff00", gif}),
              0);
    const QImage first = decoded(gif);
    EXPECT_EQ(first.size(), QSize(20, 10));
    EXPECT_EQ(QColor(first.pixel(10, 5)), QColor(255, 0, 0));

    const std::string red = dir.file("red.png"), blue = dir.file("blue.png");
    QImage r(20, 10, QImage::Format_RGB32), b(20, 10, QImage::Format_RGB32);
    r.fill(QColor(255, 0, 0));
    b.fill(QColor(0, 0, 255));
    ASSERT_TRUE(r.save(QString::fromStdString(red)));
    ASSERT_TRUE(b.save(QString::fromStdString(blue)));
    const std::string webp = dir.file("anim.webp");
    ASSERT_EQ(run({"img2webp", "-lossless", red, blue, "-o", webp}), 0);
    const QImage firstWebp = decoded(webp);
    EXPECT_EQ(firstWebp.size(), QSize(20, 10));
    EXPECT_EQ(QColor(firstWebp.pixel(10, 5)), QColor(255, 0, 0));
}

// An EXIF block (a TIFF header and one directory) naming only an orientation.
std::string exifWithOrientation(int orientation, bool littleEndian) {
    std::string b = littleEndian ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b += char(littleEndian ? v >> (8 * i) : v >> (8 * (bytes - 1 - i)));
    };
    put(8, 4);       // the first directory
    put(1, 2);       // one entry:
    put(0x0112, 2);  // Orientation, a SHORT, one of it
    put(3, 2);
    put(1, 4);
    put(std::uint32_t(orientation), 2);
    put(0, 2);
    put(0, 4);  // no next directory
    return b;
}

std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG with an eXIf chunk after its header (before the pixels, where readers look).
std::string pngWithExif(const std::string& png, const std::string& exif) {
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string body = "eXIf" + exif;
    return png.substr(0, 33) + be32(std::uint32_t(exif.size())) + body + be32(crc32Of(body)) +
           png.substr(33);
}

// A photo taken turned: 4 x 2 pixels, each of its own colour, stored as the camera
// held it, with the orientation that turns it upright.
QImage storedPhoto() {
    QImage img(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) img.setPixelColor(x, y, QColor(x * 80, y * 255, 40 + x * 50));
    return img;
}

// The upright place of the stored pixel (x, y) of a w x h picture in orientation o.
QPoint upright(int o, int x, int y, int w, int h) {
    switch (o) {
        case 2:
            return QPoint(w - 1 - x, y);
        case 3:
            return QPoint(w - 1 - x, h - 1 - y);
        case 4:
            return QPoint(x, h - 1 - y);
        case 5:
            return QPoint(y, x);
        case 6:
            return QPoint(h - 1 - y, x);
        case 7:
            return QPoint(h - 1 - y, w - 1 - x);
        case 8:
            return QPoint(y, w - 1 - x);
        default:
            return QPoint(x, y);
    }
}

// Each of the eight orientations turns the stored picture upright, in each format that
// carries one: the stored pixel (x, y) stands at the place the orientation names for it,
// the sides swapped for 5 to 8 (and the rows the sink saw are the bitmap's).
TEST_F(DecodeTest, PhotosStandAsTheyWereTaken) {
    const QImage stored = storedPhoto();
    const std::string plainPng = dir.file("plain.png");
    ASSERT_TRUE(stored.save(QString::fromStdString(plainPng)));
    ASSERT_EQ(run({"cwebp", "-quiet", "-lossless", "-exact", plainPng, "-o", dir.file("p.webp")}),
              0);
    static const char* const tiffNames[] = {"",           "TopLeft", "TopRight", "BottomRight",
                                            "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                                            "LeftBottom"};
    // JPEG, in colour and grey (8-bit as stored): solid blocks of 8 x 8, so that every
    // pixel keeps its colour however the decoder rounds.
    const std::string plainJpeg = dir.file("plain.jpg"), greyJpeg = dir.file("grey.jpg");
    ASSERT_TRUE(stored.scaled(32, 16).save(QString::fromStdString(plainJpeg), "JPG", 100));
    ASSERT_TRUE(stored.scaled(32, 16)
                    .convertToFormat(QImage::Format_Grayscale8)
                    .save(QString::fromStdString(greyJpeg), "JPG", 100));
    const QImage asStoredJpeg = decoded(plainJpeg), asStoredGrey = decoded(greyJpeg, false, 8);
    auto jpegWithExif = [](const std::string& jpeg, const std::string& exif) {
        const std::string body = std::string("Exif\0\0", 6) + exif;
        const std::size_t length = body.size() + 2;
        return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + body +
               jpeg.substr(2);
    };
    // A bitmap smaller than a colour table (4 x 2, 24-bit) is read back too.
    const std::string tinyJpeg = dir.file("tiny.jpg");
    ASSERT_TRUE(stored.save(QString::fromStdString(tinyJpeg), "JPG", 100));
    writeFile(tinyJpeg, jpegWithExif(readFile(tinyJpeg), exifWithOrientation(6, true)));
    EXPECT_EQ(decoded(tinyJpeg, true).size(), QSize(2, 4));
    for (int o = 1; o <= 8; ++o) {
        for (const auto& [plain, asStored, bits] :
             {std::tuple{plainJpeg, asStoredJpeg, 24}, std::tuple{greyJpeg, asStoredGrey, 8}}) {
            const std::string jpeg = dir.file("o" + std::to_string(o) + "-" +
                                              std::filesystem::path(plain).filename().string());
            writeFile(jpeg, jpegWithExif(readFile(plain), exifWithOrientation(o, o % 2 == 0)));
            SCOPED_TRACE(jpeg);
            // As the converter writes it unless asked: byte for byte the file's own.
            const QImage unturned = decoded(jpeg, false, bits);
            EXPECT_EQ(readFile(dir.file("out.bmp")), [&] {
                decoded(plain, false, bits);
                return readFile(dir.file("out.bmp"));
            }());
            // Turned, 24-bit; one standing as stored is left as the converter wrote it.
            const QImage got = decoded(jpeg, true, o == 1 ? bits : 24);
            const int w = asStored.width(), h = asStored.height();
            ASSERT_EQ(got.size(), o >= 5 ? QSize(h, w) : QSize(w, h));
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    wrong += got.pixel(upright(o, x, y, w, h)) != asStored.pixel(x, y);
            EXPECT_EQ(wrong, 0) << "pixels not at their upright place";
            EXPECT_EQ(unturned.size(), asStored.size());
            if (bits != 24) continue;
            // The same JPEG in JPEG XL (cjxl keeps the orientation in the codestream, where
            // libjxl applies it): upright always, within what libjxl's own decoding of the
            // JPEG data changes.
            const std::string jxl = jpeg + ".jxl";
            ASSERT_EQ(run({"cjxl", "--quiet", jpeg, jxl}), 0);
            const QImage fromJxl = decoded(jxl);
            ASSERT_EQ(fromJxl.size(), got.size());
            int off = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QColor a = fromJxl.pixelColor(upright(o, x, y, w, h));
                    const QColor b = asStored.pixelColor(x, y);
                    off =
                        std::max({off, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
                }
            EXPECT_LE(off, 8) << "JPEG XL pixels not at their upright place";
        }
        const std::string png = dir.file("o" + std::to_string(o) + ".png");
        writeFile(png, pngWithExif(readFile(plainPng), exifWithOrientation(o, false)));
        const std::string webp = dir.file("o" + std::to_string(o) + ".webp");
        const std::string exif = dir.file("o" + std::to_string(o) + ".exif");
        writeFile(exif, exifWithOrientation(o, true));
        ASSERT_EQ(run({"webpmux", "-set", "exif", exif, dir.file("p.webp"), "-o", webp}), 0);
        const std::string tiff = dir.file("o" + std::to_string(o) + ".tif");
        ASSERT_EQ(run({"convert", plainPng, "-orient", tiffNames[o], tiff}), 0);
        for (const std::string& file : {png, webp, tiff}) {
            SCOPED_TRACE(file);
            const QImage got = decoded(file);
            const QSize size = o >= 5 ? QSize(2, 4) : QSize(4, 2);
            ASSERT_EQ(got.size(), size);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(QColor(got.pixel(upright(o, x, y, 4, 2))), stored.pixelColor(x, y))
                        << "stored pixel " << x << "," << y;
        }
    }
}

// Writes `picture` as HEIC (HEVC, quality 90) with libheif's boxes for the orientation
// (irot and imir, which HEIF has instead of EXIF's) and, if given, an nclx colour box of
// these primaries and transfer (H.273's numbers); false when it cannot.
bool writeHeicWithOrientation(const QImage& picture, int orientation, const std::string& path,
                              int primaries = 0, int transfer = 0) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    bool ok =
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code ==
            heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + std::size_t(y) * stride, rgb.constScanLine(y),
                        std::size_t(rgb.width()) * 3);
        options->image_orientation = static_cast<heif_orientation>(orientation);
        if (primaries) {
            heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
            ok = nclx &&
                 heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(primaries)).code ==
                     heif_error_Ok &&
                 heif_nclx_color_profile_set_transfer_characteristics(nclx, std::uint16_t(transfer))
                         .code == heif_error_Ok &&
                 heif_image_set_nclx_color_profile(image, nclx).code == heif_error_Ok;
            heif_nclx_color_profile_free(nclx);
            // libheif leaves the nclx box out by default, for macOS's decoder.
            options->macOS_compatibility_workaround_no_nclx_profile = 0;
        }
        ok = ok &&
             heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code ==
                 heif_error_Ok &&
             heif_encoder_set_lossy_quality(encoder, 90).code == heif_error_Ok &&
             heif_context_encode_image(ctx, image, encoder, options, nullptr).code ==
                 heif_error_Ok &&
             heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
    }
    heif_encoding_options_free(options);
    if (encoder) heif_encoder_release(encoder);
    if (image) heif_image_release(image);
    heif_context_free(ctx);
    return ok;
}

// HEIF's own orientation, each of the eight: libheif turns the picture, and the bitmap has
// the upright size (sides swapped for 5 to 8) with each 8 x 8 block at its upright place.
TEST_F(DecodeTest, HeifPicturesStandByTheirRotationAndMirroring) {
    const QImage stored = storedPhoto().scaled(32, 16);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const std::string file = dir.file("o" + std::to_string(o) + ".heic");
        ASSERT_TRUE(writeHeicWithOrientation(stored, o, file));
        const QImage got = decoded(file);
        ASSERT_EQ(got.size(), o >= 5 ? QSize(16, 32) : QSize(32, 16));
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const int x = bx * 8 + 4, y = by * 8 + 4;
                const QColor a = got.pixelColor(upright(o, x, y, 32, 16));
                const QColor b = stored.pixelColor(x, y);
                EXPECT_LE(std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())}),
                          24)
                    << "block " << bx << "," << by;
            }
    }
}

// A photo in a wide colour space (its ICC profile in the file, as Qt writes it) comes out
// in sRGB: a saturated colour as Qt's own colour management turns it, within a small
// distance, in every format that carries a profile. Unconverted it would be 18 to 32
// off. A JPEG is converted only when asked; otherwise it keeps its stored colours.
TEST_F(DecodeTest, WideColourPhotosComeOutInSrgb) {
    const QColor raw(210, 70, 50);
    auto distance = [](QColor a, QColor b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                         std::abs(a.blue() - b.blue())});
    };
    for (const auto& [spaceName, space] : {std::pair{"Display P3", QColorSpace::DisplayP3},
                                           std::pair{"Adobe RGB", QColorSpace::AdobeRgb}}) {
        SCOPED_TRACE(spaceName);
        const QColor expected =
            QColorSpace(space).transformationToColorSpace(QColorSpace::SRgb).map(raw);
        ASSERT_GT(distance(expected, raw), 15);
        QImage photo(32, 16, QImage::Format_RGB32);
        photo.fill(raw);
        photo.setColorSpace(QColorSpace(space));
        const std::string png = dir.file("wide.png"), jpeg = dir.file("wide.jpg");
        ASSERT_TRUE(photo.save(QString::fromStdString(png)));
        ASSERT_TRUE(photo.save(QString::fromStdString(jpeg), "JPG", 100));
        struct Case {
            std::string name;
            std::vector<std::string> make;  // from the PNG; empty: the file as it is
            std::string file;
            int within;  // the encoder's own loss beside the conversion's rounding
        };
        const std::vector<Case> cases{
            {"PNG", {}, png, 2},
            {"TIFF", {"convert", png, dir.file("wide.tif")}, dir.file("wide.tif"), 2},
            {"WebP",
             {"cwebp", "-quiet", "-lossless", "-metadata", "icc", png, "-o", dir.file("wide.webp")},
             dir.file("wide.webp"),
             2},
            {"JPEG XL lossless",
             {"cjxl", png, dir.file("ll.jxl"), "-d", "0"},
             dir.file("ll.jxl"),
             2},
            {"JPEG XL lossy",
             {"cjxl", png, dir.file("lossy.jxl"), "-d", "1"},
             dir.file("lossy.jxl"),
             4},
            {"HEIC",
             {"heif-enc", "-q", "95", png, "-o", dir.file("wide.heic")},
             dir.file("wide.heic"),
             6},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (!c.make.empty()) {
                ASSERT_EQ(run(c.make), 0) << c.make[0];
            }
            const QImage got = decoded(c.file);
            EXPECT_LE(distance(got.pixelColor(16, 8), expected), c.within)
                << got.pixelColor(16, 8).name().toStdString() << " for "
                << expected.name().toStdString();
        }
        SCOPED_TRACE("JPEG");
        EXPECT_LE(distance(decoded(jpeg, true).pixelColor(16, 8), expected), 2);
        EXPECT_LE(distance(decoded(jpeg).pixelColor(16, 8), raw), 2);
    }
}

// Writes w x h CMYK samples (4 bytes a pixel, the ink itself) as a JPEG of quality 100
// without Adobe's APP14 segment; false when it cannot.
bool writePlainCmykJpeg(const std::string& cmyk, int w, int h, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::string row;
    for (int y = 0; y < h; ++y) {
        row = cmyk.substr(std::size_t(y) * w * 4, std::size_t(w) * 4);
        JSAMPROW r = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// Grey photos with a grey profile and CMYK photos, with their profile or without, come
// out in sRGB as ImageMagick (through lcms2, or by its naive CMYK rule) turns them,
// within a small distance; left unconverted they would be far off. A JPEG is converted
// only when asked; otherwise it keeps the bitmap of its decoding rules.
TEST_F(DecodeTest, GreyAndCmykPhotosComeOutInTheirColours) {
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    if (!exists(icc + "ps_gray.icc") || !exists(icc + "default_cmyk.icc"))
        GTEST_SKIP() << "Ghostscript's ICC profiles are not installed";
    const std::string srgb = icc + "srgb.icc";
    const std::string grey = dir.file("grey.png"), colour = dir.file("colour.png");
    ASSERT_EQ(run({"convert", "-size", "64x32", "gradient:black-white", "-colorspace", "Gray",
                   "-depth", "8", grey}),
              0);
    ASSERT_EQ(run({"convert", "-size", "64x32", "gradient:rgb(230,40,40)-rgb(30,120,220)", "-depth",
                   "8", colour}),
              0);
    struct Case {
        std::string name;
        std::vector<std::string> make;  // the picture, made from grey.png or colour.png
        bool profiled;                  // the reference through the profile, or naive
        bool asTaken;
        int within;  // the encoders' loss and two decoders' rounding beside the conversion
    };
    auto file = [&](const std::string& name) { return dir.file(name); };
    // ps_gray is linear (gamma 1.0), sgray gamma 1.8: both far from sRGB's curve.
    const std::vector<Case> cases{
        {"PNG, linear grey",
         {"convert", grey, "-profile", icc + "ps_gray.icc", file("g.png")},
         true,
         false,
         1},
        {"TIFF, grey of gamma 1.8",
         {"convert", grey, "-profile", icc + "sgray.icc", file("g.tif")},
         true,
         false,
         1},
        {"JPEG, linear grey",
         {"convert", grey, "-profile", icc + "ps_gray.icc", "-quality", "100", file("g.jpg")},
         true,
         true,
         3},
        {"JPEG, CMYK with its profile",
         {"convert", colour, "-profile", srgb, "-profile", icc + "default_cmyk.icc", "-quality",
          "100", file("p.jpg")},
         true,
         true,
         3},
        {"JPEG, CMYK without a profile",
         {"convert", colour, "-colorspace", "CMYK", "-quality", "100", file("c.jpg")},
         false,
         true,
         3},
        {"TIFF, CMYK with its profile",
         {"convert", colour, "-profile", srgb, "-profile", icc + "default_cmyk.icc", file("p.tif")},
         true,
         false,
         2},
        {"TIFF, CMYK with its profile, turned by its Orientation",
         {"convert", colour, "-profile", srgb, "-profile", icc + "default_cmyk.icc", "-orient",
          "RightTop", file("turned.tif")},
         true,
         false,
         2},
        {"TIFF, CMYK without a profile",
         {"convert", colour, "-colorspace", "CMYK", file("c.tif")},
         false,
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(c.make), 0);
        const std::string picture = c.make.back(), reference = file("reference.png"),
                          unconverted = file("unconverted.png");
        // lcms2's perceptual rendering keeps the darkest ink black (black point
        // compensation), as ImageMagick's is told to here.
        ASSERT_EQ(run(c.profiled ? std::vector<std::string>{"convert", picture, "-auto-orient",
                                                            "-black-point-compensation", "-profile",
                                                            srgb, "-depth", "8", reference}
                                 : std::vector<std::string>{"convert", picture, "-auto-orient",
                                                            "-colorspace", "sRGB", "-depth", "8",
                                                            reference}),
                  0);
        const QImage expected(QString::fromStdString(reference));
        const QImage got = decoded(picture, c.asTaken);
        EXPECT_LE(largestDifference(got, expected), c.within);
        if (c.profiled) {
            // The same samples read without their profile.
            ASSERT_EQ(run({"convert", picture, "-auto-orient", "+profile", "*", "-colorspace",
                           "sRGB", "-depth", "8", unconverted}),
                      0);
            EXPECT_GT(largestDifference(QImage(QString::fromStdString(unconverted)), expected), 15);
        }
    }
    {
        // Without Adobe's APP14 segment a CMYK JPEG's samples are the ink itself (not 255
        // minus it, as Adobe's and ImageMagick's writers store it): ImageMagick's inks of
        // c.jpg so written come out as ImageMagick's naive conversion of c.jpg.
        SCOPED_TRACE("JPEG, CMYK without Adobe's segment");
        ASSERT_EQ(run({"convert", file("c.jpg"), "-depth", "8", "cmyk:" + file("ink.raw")}), 0);
        const std::string ink = readFile(file("ink.raw"));
        ASSERT_EQ(ink.size(), std::size_t(64 * 32 * 4));
        ASSERT_TRUE(writePlainCmykJpeg(ink, 64, 32, file("plain.jpg")));
        ASSERT_EQ(run({"convert", file("c.jpg"), "-colorspace", "sRGB", "-depth", "8",
                       file("reference.png")}),
                  0);
        EXPECT_LE(largestDifference(decoded(file("plain.jpg"), true),
                                    QImage(QString::fromStdString(file("reference.png")))),
                  3);
    }
    SCOPED_TRACE("JPEG without being asked");
    for (const std::string& jpeg : {file("g.jpg"), file("p.jpg"), file("c.jpg")}) {
        ASSERT_EQ(run({"convert", jpeg, "+profile", "*", "-colorspace", "sRGB", "-depth", "8",
                       file("unconverted.png")}),
                  0);
        EXPECT_LE(largestDifference(decoded(jpeg, false, jpeg == file("g.jpg") ? 8 : 24),
                                    QImage(QString::fromStdString(file("unconverted.png")))),
                  3)
            << jpeg;
    }
}

// A HEIF photo whose colour box is nclx only (no ICC profile) in Display P3's or
// BT.2020's primaries comes out in sRGB, as Qt's colour management turns those primaries
// and that transfer, within the encoder's loss; unconverted, a saturated patch would be
// far off. sRGB's own (BT.709 primaries, sRGB's or BT.709's curve) keeps its colours.
TEST_F(DecodeTest, HeifColoursOfItsNclxBoxComeOutInSrgb) {
    const std::vector<QColor> patches{QColor(210, 70, 50), QColor(60, 180, 90), QColor(40, 80, 200),
                                      QColor(128, 128, 128)};
    QImage picture(64, 16, QImage::Format_RGB32);
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) picture.setPixelColor(16 * i + x, y, patches[i]);
    const QPointF d65(0.3127, 0.3290);
    const QPointF bt2020[3] = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
    struct Case {
        std::string name;
        int primaries, transfer;  // H.273's numbers
        QColorSpace space;
    };
    const std::vector<Case> cases{
        {"Display P3", 12, 13, QColorSpace(QColorSpace::DisplayP3)},
        {"BT.2020, sRGB curve", 9, 13,
         QColorSpace(d65, bt2020[0], bt2020[1], bt2020[2], QColorSpace::TransferFunction::SRgb)},
        {"BT.2020, linear", 9, 8,
         QColorSpace(d65, bt2020[0], bt2020[1], bt2020[2], QColorSpace::TransferFunction::Linear)},
        // Still pictures marked with video's curves were made for an sRGB display.
        {"BT.2020, BT.2020's curve", 9, 14,
         QColorSpace(d65, bt2020[0], bt2020[1], bt2020[2], QColorSpace::TransferFunction::SRgb)},
        {"sRGB", 1, 13, QColorSpace(QColorSpace::SRgb)},
        {"BT.709, BT.709's curve", 1, 1, QColorSpace(QColorSpace::SRgb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.space.isValid());
        const std::string heic = dir.file("nclx.heic");
        ASSERT_TRUE(writeHeicWithOrientation(picture, 1, heic, c.primaries, c.transfer));
        const QImage got = decoded(heic);
        ASSERT_EQ(got.size(), picture.size());
        const QColorTransform toSrgb = c.space.transformationToColorSpace(QColorSpace::SRgb);
        int farthestUnconverted = 0;
        for (int i = 0; i < 4; ++i) {
            const QColor expected = toSrgb.map(patches[i]), a = got.pixelColor(16 * i + 8, 8);
            EXPECT_LE(std::max({std::abs(a.red() - expected.red()),
                                std::abs(a.green() - expected.green()),
                                std::abs(a.blue() - expected.blue())}),
                      6)
                << "patch " << i << ": " << a.name().toStdString() << " for "
                << expected.name().toStdString();
            farthestUnconverted =
                std::max({farthestUnconverted, std::abs(patches[i].red() - expected.red()),
                          std::abs(patches[i].green() - expected.green()),
                          std::abs(patches[i].blue() - expected.blue())});
        }
        if (c.primaries != 1) {
            EXPECT_GT(farthestUnconverted, 15);
        }
    }
}

// PNG's header with its size replaced (and its checksum made right again).
std::string pngWithSize(std::string png, std::uint32_t w, std::uint32_t h) {
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i));
    };
    put(16, w);
    put(20, h);
    // CRC-32 of "IHDR" and its 13 bytes.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= std::uint8_t(png[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    put(29, ~crc);
    return png;
}

// A little-endian TIFF header and one directory declaring a grey picture of this size
// (its one strip is not there: the size is refused before it is read).
std::string tiffWithSize(std::uint32_t w, std::uint32_t h) {
    std::string t("II*\0\x08\0\0\0", 8);
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) t += char(v >> (8 * i));
    };
    const std::vector<std::array<std::uint32_t, 3>> entries{{256, 4, w}, {257, 4, h}, {258, 3, 8},
                                                            {259, 3, 1}, {262, 3, 1}, {273, 4, 200},
                                                            {278, 4, h}, {279, 4, w}};
    le(std::uint32_t(entries.size()), 2);
    for (const auto& [tag, type, value] : entries) {
        le(tag, 2);
        le(type, 2);
        le(1, 4);
        le(value, 4);
    }
    le(0, 4);
    return t;
}

// Drawings whose references nest deep or multiply, as the text of an SVG file.
namespace bombs {

const std::string kHead =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='8' height='8'>";

// <use> elements, each drawing the one before it: `links` references deep.
std::string useChain(int links, const std::string& href = "xlink:href") {
    std::string svg = kHead + "<rect id='u0' width='2' height='2' fill='red'/>";
    for (int i = 1; i <= links; ++i)
        svg +=
            "<use id='u" + std::to_string(i) + "' " + href + "='#u" + std::to_string(i - 1) + "'/>";
    return svg + "</svg>";
}

// The same in groups inside <defs>, spelt with character references (#&#117;N is #uN).
std::string escapedGroupChain(int links) {
    std::string svg = kHead + "<defs><rect id='u0' width='2' height='2'/>";
    for (int i = 1; i <= links; ++i)
        svg += "<g id='u" + std::to_string(i) + "'><use href='#&#117;" + std::to_string(i - 1) +
               "'/></g>";
    return svg + "</defs><use href='#u" + std::to_string(links) + "'/></svg>";
}

// Patterns, each filling its rectangle with the one before it.
std::string patternChain(int links) {
    std::string svg = kHead + "<defs>";
    for (int i = 0; i <= links; ++i)
        svg += "<pattern id='p" + std::to_string(i) +
               "' width='1' height='1' patternUnits='userSpaceOnUse'><rect width='1' "
               "height='1' style='fill: url(\"#p" +
               std::to_string(i - 1) + "\")'/></pattern>";
    return svg + "</defs><rect width='8' height='8' fill='url(#p" + std::to_string(links) +
           ")'/></svg>";
}

// Patterns, each filling its rectangle with the one before it through a rule of a style
// sheet that the rectangle's class takes.
std::string styleSheetChain(int links) {
    std::string sheet, patterns;
    for (int i = 0; i <= links; ++i) {
        const std::string n = std::to_string(i), before = std::to_string(i - 1);
        sheet += "rect.c" + n + " { fill: url(#p" + before + ") } /* " + n + " */\n";
        patterns += "<pattern id='p" + n +
                    "' width='1' height='1' patternUnits='userSpaceOnUse'><rect class='shape c" +
                    n + "' width='1' height='1'/></pattern>";
    }
    return kHead + "<style><![CDATA[\n@namespace svg url(http://www.w3.org/2000/svg);\n" + sheet +
           "]]></style><defs>" + patterns + "</defs><rect width='8' height='8' fill='url(#p" +
           std::to_string(links) + ")'/></svg>";
}

// "Billion laughs": each level draws the one below ten times, `levels` deep.
std::string laughs(int levels) {
    std::string svg = kHead + "<defs><rect id='l0' width='1' height='1'/>";
    for (int i = 1; i <= levels; ++i) {
        svg += "<g id='l" + std::to_string(i) + "'>";
        for (int k = 0; k < 10; ++k) svg += "<use href='#l" + std::to_string(i - 1) + "'/>";
        svg += "</g>";
    }
    return svg + "</defs><use href='#l" + std::to_string(levels) + "'/></svg>";
}

// The same by entities of the document type: no reference in the text as written.
std::string entityLaughs(int levels) {
    std::string svg =
        "<?xml version='1.0'?>\n<!DOCTYPE svg [\n<!ENTITY e0 \"<use href='#r'/><use "
        "href='#r'/>\">\n";
    for (int i = 1; i <= levels; ++i) {
        svg += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) svg += "&e" + std::to_string(i - 1) + ";";
        svg += "\">\n";
    }
    return svg + "]>\n" + kHead + "<defs><rect id='r' width='1' height='1'/></defs>&e" +
           std::to_string(levels) + ";</svg>";
}

// The group chain as the value of an entity, its markup spelt with character references.
std::string entityChain(int links) {
    std::string chain;
    for (int i = 1; i <= links; ++i)
        chain += "&#60;g id='u" + std::to_string(i) + "'>&#60;use href='#u" +
                 std::to_string(i - 1) + "'/>&#60;/g>";
    // (A comment and a long document type before the first element, <svg>.)
    return "<!-- <svg> -->\n<!DOCTYPE svg [<!ENTITY chain \"" + chain + "\">]>\n" + kHead +
           "<defs><rect id='u0' width='2' height='2'/>&chain;</defs><use href='#u" +
           std::to_string(links) + "'/></svg>";
}

// `drawing` as the picture of a drawing: a data: URI, in base64 or percent-encoded.
std::string inside(const std::string& drawing, bool base64 = true) {
    const QByteArray bytes = QByteArray::fromStdString(drawing);
    const std::string uri = base64
                                ? "data:image/svg+xml;base64," + bytes.toBase64().toStdString()
                                : "data:image/svg+xml," + bytes.toPercentEncoding().toStdString();
    return kHead + "<image width='8' height='8' href='" + uri + "'/></svg>";
}

// Drawings each the picture of the next, `levels` of them around a red square.
std::string nestedDrawings(int levels) {
    std::string svg = kHead + "<rect width='8' height='8' fill='red'/></svg>";
    for (int i = 0; i < levels; ++i) svg = inside(svg);
    return svg;
}

}  // namespace bombs

// Bad inputs: a clear message that names the picture and the reason (for a size, the
// limit it passed), no bitmap left, and a refusal of huge declared sizes before the
// memory is spent.
TEST_F(DecodeTest, BadInputsAreRefusedWithTheirReason) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    const std::string bytes = readFile(png);
    std::string gif89 = "GIF89a";
    gif89 += std::string("\xFF\xFF\xFF\xFF\x80\x00\x00", 7);  // 65535 x 65535 screen
    gif89 += std::string(6, '\0') + ";";
    // A drawing of 17 MiB (the limit is 16).
    std::string bigSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>";
    bigSvg += std::string((17u << 20) - bigSvg.size() - 6, ' ') + "</svg>";
    // An svgz of a few hundred kilobytes that unpacks to 256 MiB of SVG; a real one.
    ASSERT_EQ(run({"sh", "-c",
                   "{ printf \"<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>\"; "
                   "head -c 268435456 /dev/zero | tr '\\0' ' '; printf '</svg>'; } | gzip -1 > " +
                       dir.file("bomb")}),
              0);
    const std::string svgzBomb = readFile(dir.file("bomb"));
    ASSERT_LT(svgzBomb.size(), 2u << 20);
    const std::string svgz =
        readFile((std::filesystem::path(MURIVEX_SOURCE_DIR) / "fuzz" / "corpus" / "decode_svg" /
                  "desktop-base-emerald-1280x1024.svgz")
                     .string());

    struct Case {
        std::string name, bytes, said;
    };
    const std::vector<Case> cases{
        {"empty.png", "", "the picture is damaged (the file is empty)"},
        {"cut.png", bytes.substr(0, bytes.size() / 2), "the picture is damaged ("},
        {"header-only.png", bytes.substr(0, 20), "the picture is damaged ("},
        {"text.png", "just some text, not a picture\n",
         "not a supported picture (not a picture format Murivex knows)"},
        {"a-png.webp", bytes, ""},  // the content decides: a PNG named .webp is decoded
        {"huge.png", pngWithSize(bytes, 20000, 20000),
         "the picture is too large (20000 x 20000: more than 268435456 pixels)"},
        {"wide.png", pngWithSize(bytes, 1000000, 1),
         "the picture is too large (more than 65535 pixels a side)"},
        {"huge.gif", gif89, "the picture is too large (65535 x 65535: more than 268435456 pixels)"},
        {"wide.tif", tiffWithSize(70000, 2),
         "the picture is too large (70000 x 2: wider than 65535 pixels)"},
        {"high.tif", tiffWithSize(2, 70000),
         "the picture is too large (2 x 70000: higher than 65535 pixels)"},
        {"big.svg", bigSvg,
         "the picture is too large (17825792 bytes: an SVG file larger than 16 MiB)"},
        {"drawing.png", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>", ""},
        {"nested.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>" +
             [] {
                 std::string g;
                 for (int i = 0; i < 300; ++i) g += "<g>";
                 for (int i = 0; i < 300; ++i) g += "</g>";
                 return g;
             }() +
             "</svg>",
         "the picture is too large (elements nested deeper than 256 levels)"},
        {"use-chain.svg", bombs::useChain(1000),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"escaped-group-chain.svg", bombs::escapedGroupChain(1000),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"pattern-chain.svg", bombs::patternChain(1000),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"entity-chain.svg", bombs::entityChain(1000),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"style-sheet-chain.svg", bombs::styleSheetChain(1000),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"billion-laughs.svg", bombs::laughs(9),
         "the picture is too large (more than 100000 elements drawn through references)"},
        {"entity-laughs.svg", bombs::entityLaughs(5),
         "the picture is too large (more than 100000 elements drawn through references)"},
        {"entity-bomb.svg", bombs::entityLaughs(7),
         "the picture is too large (entities expanding to more than 16777216 bytes of SVG)"},
        {"broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect",
         "the picture is damaged ("},
        {"bomb.svgz", svgzBomb,
         "the picture is too large (an svgz file unpacking to more than 16 MiB of SVG)"},
        // Inside a drawing, as its picture.
        {"inner-bomb.svg",
         bombs::kHead + "<image width='8' height='8' href='data:image/svg+xml;base64," +
             QByteArray::fromStdString(svgzBomb).toBase64().toStdString() + "'/></svg>",
         "the picture is too large (an svgz file unpacking to more than 16 MiB of SVG)"},
        {"inner-laughs.svg", bombs::inside(bombs::laughs(9)),
         "the picture is too large (more than 100000 elements drawn through references)"},
        {"inner-use-chain.svg", bombs::inside(bombs::useChain(1000), false),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"cut.svgz", svgz.substr(0, svgz.size() / 2),
         "the picture is damaged (the svgz file ends early)"},
        {"cut.heic",
         std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0mif1heic",
                     24),
         "the picture is damaged ("},
        // Shorter than a brand: its content still says HEIF, so libheif is loaded for it
        // and judges it, as for any other damaged HEIF file.
        {"brand-cut.heic",
         std::string("\0\0\0\x0A"
                     "ftyphe",
                     10),
         "the picture is damaged ("},
        {"cut.jxl", std::string("\xFF\x0A\x00", 3), "the picture is damaged ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name);
        const std::string out = dir.file("out.bmp");
        ::unlink(out.c_str());
        writeFile(in, c.bytes);
        RecordingSink sink;
        DecodeRequest request;
        request.picture = in;
        request.bitmap = out;
        request.sink = &sink;
        const auto start = std::chrono::steady_clock::now();
        const std::string error = errorOf(request);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.said.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(exists(out));
            continue;
        }
        EXPECT_EQ(error.rfind("Cannot decode " + in + ": " + c.said, 0), 0u) << error;
        EXPECT_FALSE(exists(out)) << "a bitmap was left behind";
        EXPECT_LT(seconds, 2.0) << "refused before decoding";
        EXPECT_TRUE(sink.events.empty() || sink.events.back() == "end failed");
    }

    // A file over the 1 GiB read whole (sparse: it costs no disk).
    const std::string big = dir.file("big.webp");
    writeFile(big, std::string("RIFF\xFF\xFF\xFF\x7FWEBPVP8 ", 16));
    ASSERT_EQ(::truncate(big.c_str(), (1 << 30) + 1), 0);
    DecodeRequest request;
    request.picture = big;
    request.bitmap = dir.file("out.bmp");
    EXPECT_EQ(errorOf(request), "Cannot decode " + big +
                                    ": the picture is too large (1073741825 bytes: the file is "
                                    "larger than 1024 MiB)");
    EXPECT_FALSE(exists(dir.file("out.bmp")));
}

// A JPEG XL inside the size limits whose decoding needs more memory than the decoder has
// (libjxl ends the process when an allocation fails) is refused on its header, as too
// large for the decoder's memory; the worst kind the estimate lets through (lossy with
// alpha, 8700 x 8700) still decodes.
TEST_F(DecodeTest, AJpegXlBeyondTheDecodersMemoryIsRefusedOnItsHeader) {
    const std::string data = std::string(MURIVEX_SOURCE_DIR) + "/tests/platform/decode/data/";
    const std::string huge = data + "solid-16384x16384-lossless.jxl";
    DecodeRequest request;
    request.picture = huge;
    request.bitmap = dir.file("out.bmp");
    const auto start = std::chrono::steady_clock::now();
    const std::string error = errorOf(request);
    EXPECT_EQ(error.rfind("Cannot decode " + huge +
                              ": the picture is too large for the decoder's memory (16384 x "
                              "16384 in JPEG XL: about ",
                          0),
              0u)
        << error;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_FALSE(exists(dir.file("out.bmp")));

#if !defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers no address-space limit is set: the estimate meets nothing there.
    request.picture = data + "solid-8700x8700-alpha-lossy.jxl";
    EXPECT_EQ(errorOf(request), "");
    // Too large for QImage's own limit: the headers and the file's size tell.
    const std::string bitmap = readFile(request.bitmap);
    ASSERT_GE(bitmap.size(), 54u);
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bitmap[at])) |
               std::uint32_t(std::uint8_t(bitmap[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bitmap[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(bitmap[at + 3])) << 24;
    };
    EXPECT_EQ(le32(18), 8700u);
    EXPECT_EQ(le32(22), 8700u);
    EXPECT_EQ(bitmap.size(), 54u + 8700u * 26100u);
#endif
}

// Up to their limits, references are drawn: a chain 256 elements deep in all (the root
// is one), and 100000 copies of an element; one more of either is refused.
TEST_F(DecodeTest, ReferencesAreDrawnUpToTheirLimits) {
    const auto copies = [](int n) {
        std::string svg = bombs::kHead + "<rect id='r' width='2' height='2' fill='red'/>";
        for (int i = 0; i < n; ++i) svg += "<use href='#r' x='" + std::to_string(i % 7) + "'/>";
        return svg + "</svg>";
    };
    struct Case {
        std::string name, bytes, said;
    };
    const std::vector<Case> cases{
        {"deepest.svg", bombs::useChain(254), ""},
        {"too-deep.svg", bombs::useChain(255, "href"),
         "the picture is too large (elements nested deeper than 256 levels through references)"},
        {"most-copies.svg", copies(100000), ""},
        {"too-many-copies.svg", copies(100001),
         "the picture is too large (more than 100000 elements drawn through references)"},
        {"laughs.svg", bombs::laughs(4), ""},  // 22220 copies
        // Drawings inside drawings: 8 deep, and their copies counted together.
        {"drawings-8-deep.svg", bombs::nestedDrawings(8), ""},
        {"drawings-9-deep.svg", bombs::nestedDrawings(9),
         "the picture is too large (drawings inside drawings more than 8 deep)"},
        {"copies-inside.svg",
         copies(60000).replace(copies(60000).rfind("</svg>"), 6, "") +
             bombs::inside(copies(60000)).substr(bombs::kHead.size()),
         "the picture is too large (more than 100000 elements drawn through references)"},
        // A loop of references is not followed (librsvg draws none of it).
        {"loop.svg",
         bombs::kHead +
             "<g id='a'><use href='#b'/></g><g id='b'><use href='#a'/></g><use href='#a'/></svg>",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name);
        writeFile(in, c.bytes);
        if (c.said.empty()) {
            EXPECT_EQ(decoded(in).size(), QSize(8, 8));
        } else {
            DecodeRequest request;
            request.picture = in;
            request.bitmap = dir.file("out.bmp");
            EXPECT_EQ(errorOf(request).rfind("Cannot decode " + in + ": " + c.said, 0), 0u)
                << errorOf(request);
        }
    }
}

// The SVG seeds of the fuzzer (real wallpapers and artwork of Debian's packages, and one
// with every kind of reference), drawn as rsvg-convert draws them; one with a PNG picture
// inside too (gdk-pixbuf decodes it, inside the sandbox), and one with a wide blur.
TEST_F(DecodeTest, RealDrawingsAreDrawnAsRsvgConvertDrawsThem) {
    const std::filesystem::path seeds =
        std::filesystem::path(MURIVEX_SOURCE_DIR) / "fuzz" / "corpus" / "decode_svg";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(seeds))
        if (e.path().extension() == ".svg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 3u);

    QImage texture(6, 4, QImage::Format_RGB32);
    texture.fill(QColor(200, 40, 10));
    texture.setPixelColor(1, 1, QColor(0, 90, 255));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && texture.save(&buffer, "PNG"));
    std::string withPicture = readFile(files.front());
    withPicture.insert(withPicture.rfind("</svg>"),
                       "<image x='0' y='0' width='600' height='400' "
                       "href='data:image/png;base64," +
                           png.toBase64().toStdString() + "'/>");
    files.push_back(dir.file("with-a-png.svg"));
    writeFile(files.back(), withPicture);
    // A wide blur: librsvg shares it out among threads.
    std::string blurred = readFile(files.front());
    blurred.insert(blurred.rfind("</svg>"),
                   "<filter id='wide-blur'><feGaussianBlur stdDeviation='40'/></filter>"
                   "<circle cx='900' cy='500' r='300' fill='#fc0' filter='url(#wide-blur)'/>");
    files.push_back(dir.file("with-a-blur.svg"));
    writeFile(files.back(), blurred);

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        RecordingSink sink;
        DecodeRequest request;
        request.picture = file;
        request.bitmap = dir.file("real.bmp");
        request.sink = &sink;
        request.boxWidth = 320;
        request.boxHeight = 200;
        ASSERT_EQ(errorOf(request), "");
        const QImage got(QString::fromStdString(request.bitmap), "BMP");
        ASSERT_FALSE(got.isNull());
        EXPECT_TRUE(got.width() >= 320 && got.height() >= 200) << "it covers the box";
        const std::string reference = dir.file("real.png");
        ASSERT_EQ(run({"rsvg-convert", "-w", std::to_string(got.width()), "-h",
                       std::to_string(got.height()), file, "-o", reference}),
                  0);
        // The decoder scales both ways alike, rsvg-convert to the rounded size each way: a
        // smooth gradient then differs by a few levels, nothing more.
        EXPECT_LE(largestDifference(got, onBlack(QImage(QString::fromStdString(reference)))), 4);
    }
}

// A picture inside a drawing in each format gdk-pixbuf needs a loader module for (GIF,
// TIFF, and a drawing inside the drawing), drawn as rsvg-convert draws it: the modules
// are loaded before the sandbox closes, which forbids loading them while drawing.
TEST_F(DecodeTest, PicturesOfEveryKindInsideADrawingAreDrawn) {
    // Orange with one blue pixel, stretched over the whole drawing.
    for (const char* ext : {"gif", "tiff"})
        ASSERT_EQ(run({"convert", "-size", "6x4", "xc:#c82814", "-fill", "#005aff", "-draw",
                       "point 1,1", dir.file(std::string("inner.") + ext)}),
                  0);
    writeFile(dir.file("inner.svg"),
              "<svg xmlns='http://www.w3.org/2000/svg' width='6' height='4'>"
              "<rect width='6' height='4' fill='#c82814'/>"
              "<rect x='1' y='1' width='1' height='1' fill='#005aff'/></svg>");
    struct Case {
        const char* ext;
        const char* type;
    } cases[] = {{"gif", "image/gif"}, {"tiff", "image/tiff"}, {"svg", "image/svg+xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string inner = readFile(dir.file(std::string("inner.") + c.ext));
        ASSERT_FALSE(inner.empty());
        const std::string file = dir.file(std::string("holds-") + c.ext + ".svg");
        writeFile(file,
                  "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='40'>"
                  "<image width='60' height='40' preserveAspectRatio='none' href='data:" +
                      std::string(c.type) + ";base64," +
                      QByteArray::fromStdString(inner).toBase64().toStdString() + "'/></svg>");
        DecodeRequest request;
        request.picture = file;
        request.bitmap = dir.file("holds.bmp");
        ASSERT_EQ(errorOf(request), "");
        const QImage got(QString::fromStdString(request.bitmap), "BMP");
        ASSERT_EQ(got.size(), QSize(60, 40));
        EXPECT_EQ(QColor(got.pixel(40, 30)), QColor(0xc8, 0x28, 0x14));
        const std::string reference = dir.file("holds.png");
        ASSERT_EQ(run({"rsvg-convert", file, "-o", reference}), 0);
        EXPECT_LE(largestDifference(got, onBlack(QImage(QString::fromStdString(reference)))), 1);
    }
}

// A drawing is told by its first element, however long the prolog before it (a licence
// in a comment, a document type with its entities), and gzip'd (an svgz) as it is; each
// drawn as rsvg-convert draws it. Text that only holds an <svg> somewhere is no drawing.
TEST_F(DecodeTest, DrawingsAreToldByTheirFirstElementPackedOrNot) {
    const std::filesystem::path seeds =
        std::filesystem::path(MURIVEX_SOURCE_DIR) / "fuzz" / "corpus" / "decode_svg";
    const std::string drawing =
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
        "<rect width='20' height='20' fill='#ff0000'/><circle cx='30' cy='10' r='8' "
        "fill='blue'/></svg>";
    const std::string licence = "<!--\n" + std::string(2048, 'L') + "\n-->\n";
    struct Case {
        std::string name, bytes;
    };
    const std::vector<Case> cases{
        {"real.svgz", readFile((seeds / "desktop-base-emerald-1280x1024.svgz").string())},
        {"licence.svg", "<?xml version='1.0' encoding='UTF-8'?>\n" + licence + drawing},
        {"doctype.svg",
         "\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
         "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' [\n<!-- ]> -->\n<!ENTITY a \"]>\">\n" +
             std::string(3000, ' ') + "<!ENTITY red '#ff0000'>\n]>\n" + licence + drawing},
        // The prolog is read a few kilobytes at a time: a comment, and the first element,
        // cut by the end of the first read.
        {"cut-comment.svg", std::string(4093, '\n') + licence + drawing},
        {"cut-element.svg", std::string(4094, '\n') + drawing},
        {"prefixed.svg",
         "<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='8' "
         "height='4'><svg:rect width='4' height='4' fill='red'/></svg:svg>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        writeFile(file, c.bytes);
        RecordingSink sink;
        DecodeRequest request;
        request.picture = file;
        request.bitmap = dir.file("told.bmp");
        request.sink = &sink;
        const std::string error = errorOf(request);
        EXPECT_EQ(error, "");
        if (!error.empty()) continue;
        const QImage got(QString::fromStdString(request.bitmap), "BMP");
        ASSERT_EQ(run({"rsvg-convert", file, "-o", dir.file("told.png")}), 0);
        const QImage reference = onBlack(QImage(QString::fromStdString(dir.file("told.png"))));
        EXPECT_EQ(got.size(), reference.size());
        EXPECT_LE(largestDifference(got, reference), 1);
    }

    const std::string page = dir.file("page.svg");
    writeFile(page, "<!DOCTYPE html>\n<html><body>" + drawing + "</body></html>");
    DecodeRequest request;
    request.picture = page;
    request.bitmap = dir.file("page.bmp");
    EXPECT_EQ(
        errorOf(request),
        "Cannot decode " + page + ": not a supported picture (not a picture format Murivex knows)");
}

// A drawing with only a view box (no width and height, as many wallpapers are) has the
// view box's shape: drawn to cover a monitor of another shape, it fills the monitor with
// no bars beside it or above it. One with a width and height keeps them, its view box
// placed inside them as its preserveAspectRatio says.
TEST_F(DecodeTest, DrawingsKeepTheShapeTheirAuthorGaveThem) {
    const std::string emerald = (std::filesystem::path(MURIVEX_SOURCE_DIR) / "fuzz" / "corpus" /
                                 "decode_svg" / "desktop-base-emerald-1280x1024.svg")
                                    .string();
    auto drawing = [](const std::string& attributes) {
        return "<svg xmlns='http://www.w3.org/2000/svg' " + attributes +
               "><rect width='16' height='9' fill='#208040'/>"
               "<circle cx='8' cy='4.5' r='3' fill='#f0c000'/></svg>";
    };
    struct Case {
        std::string name, bytes;
        int boxWidth, boxHeight;
        QSize expected;
        bool edgesDrawn;  // no black bar along any edge
    };
    const std::vector<Case> cases{
        // 5:4 on a 16:9 monitor: 1920 wide, the height beyond the monitor's cut by "fill".
        {"emerald.svg", readFile(emerald), 1920, 1080, QSize(1920, 1536), true},
        // A 16:9 drawing for two 960 x 1080 monitors side by side.
        {"wide.svg", drawing("viewBox='0 0 16 9'"), 960, 1080, QSize(1920, 1080), true},
        {"percent.svg", drawing("width='100%' height='100%' viewBox='0 0 16 9'"), 320, 100,
         QSize(320, 180), true},
        {"one-side.svg", drawing("width='160' viewBox='0 0 16 9'"), 0, 0, QSize(160, 90), true},
        // Its own size and shape, the view box placed inside by its author's rule.
        {"sized.svg", drawing("width='40' height='40' viewBox='0 0 16 9'"), 400, 100,
         QSize(400, 400), false},
        {"stretched.svg",
         drawing("width='40' height='40' viewBox='0 0 16 9' preserveAspectRatio='none'"), 400, 100,
         QSize(400, 400), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        writeFile(file, c.bytes);
        RecordingSink sink;
        DecodeRequest request;
        request.picture = file;
        request.bitmap = dir.file("shape.bmp");
        request.sink = &sink;
        request.boxWidth = c.boxWidth;
        request.boxHeight = c.boxHeight;
        ASSERT_EQ(errorOf(request), "");
        const QImage got = QImage(QString::fromStdString(request.bitmap), "BMP")
                               .convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(got.size(), c.expected);
        ASSERT_EQ(run({"rsvg-convert", "-w", std::to_string(got.width()), "-h",
                       std::to_string(got.height()), file, "-o", dir.file("shape.png")}),
                  0);
        EXPECT_LE(
            largestDifference(got, onBlack(QImage(QString::fromStdString(dir.file("shape.png"))))),
            4);
        // A bar is a whole edge in black.
        auto black = [&](int x0, int y0, int dx, int dy, int n) {
            for (int i = 0; i < n; ++i)
                if (QColor(got.pixel(x0 + i * dx, y0 + i * dy)) != QColor(Qt::black)) return false;
            return true;
        };
        const int w = got.width(), h = got.height();
        const bool bar = black(0, 0, 0, 1, h) || black(w - 1, 0, 0, 1, h) || black(0, 0, 1, 0, w) ||
                         black(0, h - 1, 1, 0, w);
        EXPECT_EQ(bar, !c.edgesDrawn);
    }
}

// A drawing reads nothing beyond itself: a picture, a drawing, a style sheet named by a
// file's path or URL, or by a web address, is not drawn (librsvg is given no place to
// resolve them from, and the sandbox would stop an open); a font file it names is not
// used (its text is drawn as rsvg-convert draws it, with the system's fonts).
TEST_F(DecodeTest, DrawingsReadNothingBeyondThemselves) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const std::string png = dir.file("red.png");
    ASSERT_TRUE(red.save(QString::fromStdString(png)));
    const std::string other = dir.file("other.svg");
    writeFile(other,
              "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' width='4' height='4' "
              "fill='red'/></svg>");
    writeFile(dir.file("red.css"), "rect { fill: red }");
    const std::string head =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "xmlns:xi='http://www.w3.org/2001/XInclude' width='4' height='4'>";
    // A file's text as the drawing's text (red, large enough to cover the picture): one in
    // the font folders too, which the decoder may read.
    auto included = [](const std::string& href) {
        return "<text x='-1' y='6' font-size='10' fill='red'><xi:include href='" + href +
               "' parse='text'/></text>";
    };
    struct Case {
        std::string name, body, said;
    };
    const std::vector<Case> cases{
        {"file-url.svg", "<image width='4' height='4' href='file://" + png + "'/>", ""},
        {"file-path.svg", "<image width='4' height='4' xlink:href='" + png + "'/>", ""},
        {"relative.svg", "<image width='4' height='4' href='red.png'/>", ""},
        {"web.svg", "<image width='4' height='4' href='http://127.0.0.1:9/red.png'/>", ""},
        {"use.svg", "<use href='file://" + other + "#r'/><use href='other.svg#r'/>", ""},
        {"style-sheet.svg",
         "<style>@import url(file://" + dir.file("red.css") +
             ");</style><rect width='4' height='4' fill='url(file://" + other + "#r)'/>",
         ""},
        {"include.svg", included("file:///etc/passwd") + included("red.css"), ""},
        {"include-fonts.svg", included("/etc/fonts/fonts.conf"), ""},
        // A drawing inside the drawing, naming the file itself.
        {"inner-drawing.svg",
         "<image width='4' height='4' href='data:image/svg+xml;base64," +
             QByteArray::fromStdString(head + "<image width='4' height='4' href='file://" + png +
                                       "'/></svg>")
                 .toBase64()
                 .toStdString() +
             "'/>",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        writeFile(file, head + c.body + "</svg>");
        const std::string out = dir.file("hostile.bmp");
        ::unlink(out.c_str());
        DecodeRequest request;
        request.picture = file;
        request.bitmap = out;
        const std::string error = errorOf(request);
        if (!c.said.empty()) {
            EXPECT_EQ(error, "Cannot decode " + file + ": " + c.said);
            EXPECT_FALSE(exists(out));
            continue;
        }
        ASSERT_EQ(error, "");
        const QImage got(QString::fromStdString(out), "BMP");
        ASSERT_EQ(got.size(), QSize(4, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(QColor(got.pixel(x, y)), QColor(Qt::black)) << x << "," << y;
    }
}

// Text is drawn with the system's fonts, as rsvg-convert draws it, where the kernel has
// Landlock to keep the decoder's reading to the font folders; without it a drawing with
// text is stopped, as any open is. A font file the drawing names (in the picture's folder,
// or among the system's) changes nothing.
TEST_F(DecodeTest, TextIsDrawnWithTheSystemsFonts) {
    const bool landlock =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    ASSERT_TRUE(exists(mono));
    std::filesystem::copy_file(mono, dir.file("own.ttf"));
    const std::string head =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='80'>"
        "<rect width='240' height='80' fill='#204060'/>";
    const std::string lines =
        "<text x='8' y='30' font-family='sans-serif' font-size='22' fill='#fff'>Murivex "
        "Обои</text><text x='8' y='64' font-family='serif' font-size='20' font-weight='bold' "
        "font-style='italic' fill='#fc0'>wallpaper 123</text></svg>";
    const std::vector<std::string> drawings{
        head + lines,
        head + "<style>@font-face { font-family: Own; src: url(file://" + dir.file("own.ttf") +
            ") } text { font-family: Own }</style>" + lines,
        head + "<style>@font-face { font-family: Own; src: url(own.ttf) }</style>" +
            "<text x='8' y='30' font-family='Own' font-size='22' fill='#fff'>Murivex</text></svg>",
    };
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string file = dir.file("text" + std::to_string(i) + ".svg");
        writeFile(file, drawings[i]);
        DecodeRequest request;
        request.picture = file;
        request.bitmap = dir.file("text.bmp");
        const std::string error = errorOf(request);
        if (!landlock) {
            EXPECT_EQ(error, "Cannot decode " + file +
                                 ": the decoder stopped: it made a forbidden system call");
            continue;
        }
        ASSERT_EQ(error, "");
        const QImage got(QString::fromStdString(request.bitmap), "BMP");
        ASSERT_EQ(run({"rsvg-convert", file, "-o", dir.file("text.png")}), 0);
        const QImage reference = onBlack(QImage(QString::fromStdString(dir.file("text.png"))));
        EXPECT_LE(largestDifference(got, reference), 2);
        // There is text: more than the background's colour.
        int lit = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (QColor(got.pixel(x, y)).red() > 0xC0) ++lit;
        EXPECT_GT(lit, 100);
    }
}

// A refusal of a header leaves an existing bitmap alone; a file that cannot be opened or
// created is reported as the JPEG converter reports it.
TEST_F(DecodeTest, FilesThatCannotBeOpenedOrCreated) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    DecodeRequest request;
    request.picture = dir.file("missing.png");
    request.bitmap = dir.file("out.bmp");
    EXPECT_EQ(errorOf(request), "Cannot open file " + dir.file("missing.png"));
    request.picture = dir.path();
    EXPECT_EQ(errorOf(request), "Cannot open file " + dir.path());
    request.picture = png;
    request.bitmap = dir.file("no folder/out.bmp");
    EXPECT_EQ(errorOf(request), "Cannot create file " + dir.file("no folder/out.bmp"));
    EXPECT_FALSE(exists(dir.file("out.bmp")));

    const std::string kept = dir.file("kept.bmp");
    writeFile(kept, "the previous bitmap");
    writeFile(dir.file("text.png"), "not a picture");
    request.picture = dir.file("text.png");
    request.bitmap = kept;
    EXPECT_NE(errorOf(request), "");
    EXPECT_EQ(readFile(kept), "the previous bitmap");
}

// The test build of the decoder tries, once sandboxed, what a subverted decoder would:
// each attempt ends the child, the report names why, no bitmap and no process is left.
TEST_F(DecodeTest, TheSandboxStopsEachForbiddenAttempt) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    struct Case {
        std::string mode, reason;
    };
    std::vector<Case> cases{
        {"open", "the decoder stopped: it made a forbidden system call"},
        {"fork", "the decoder stopped: it made a forbidden system call"},
        {"exec", "the decoder stopped: it made a forbidden system call"},
        {"connect", "the decoder stopped: it made a forbidden system call"},
        {"crash", "the decoder stopped: it crashed (SIGSEGV)"},
        {"loop", "the decoder stopped: it took longer than its time limit"},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers need their terabytes of address space: no limit is set under them.
    cases.push_back({"memory", "the picture is too large for the decoder's memory"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string out = dir.file("out.bmp");
        RecordingSink sink;
        DecodeRequest request;
        request.picture = png;
        request.bitmap = out;
        request.sink = &sink;
        request.decoder = MURIVEX_DECODER_TEST;
        request.extraArguments = {"--test-mode", c.mode};
        request.timeoutMs = 1500;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(errorOf(request), "Cannot decode " + png + ": " + c.reason);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  10.0);
        EXPECT_FALSE(exists(out));
        EXPECT_TRUE(sink.events.empty());
        // No child of ours is left, running or unreaped.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    // A HEIF picture's decoder may start threads: a new process is still refused.
    const std::string heic = dir.file("a.heic");
    ASSERT_EQ(run({"heif-enc", "-q", "60", png, "-o", heic}), 0);
    for (const std::string mode : {"fork", "exec", "open"}) {
        SCOPED_TRACE("HEIF, " + mode);
        DecodeRequest request;
        request.picture = heic;
        request.bitmap = dir.file("out.bmp");
        request.decoder = MURIVEX_DECODER_TEST;
        request.extraArguments = {"--test-mode", mode};
        EXPECT_EQ(errorOf(request), "Cannot decode " + heic +
                                        ": the decoder stopped: it made a forbidden system call");
        EXPECT_FALSE(exists(dir.file("out.bmp")));
    }
    // A drawing's text reads the system's fonts: with Landlock, files may be opened for
    // reading under the font folders and nowhere else; never for writing. Without it,
    // nothing may be opened, as for every other picture.
    const std::string drawing = dir.file("a.svg");
    writeFile(drawing, "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    const bool landlock =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    const std::string forbidden = "the decoder stopped: it made a forbidden system call";
    const std::vector<Case> drawingCases{
        {"read", landlock ? "/etc/passwd: Permission denied; /usr/share/fonts: allowed; " +
                                std::string(std::getenv("HOME") ? std::getenv("HOME") : "/root") +
                                "/.bashrc: Permission denied; /tmp: Permission denied"
                          : forbidden},
        {"write-fonts", forbidden},
        {"fork", forbidden},
        {"exec", forbidden},
        {"connect", forbidden},
    };
    for (const Case& c : drawingCases) {
        SCOPED_TRACE("SVG, " + c.mode);
        DecodeRequest request;
        request.picture = drawing;
        request.bitmap = dir.file("out.bmp");
        request.decoder = MURIVEX_DECODER_TEST;
        request.extraArguments = {"--test-mode", c.mode};
        const std::string error = errorOf(request);
        EXPECT_EQ(error, c.mode == "read" && landlock
                             ? c.reason
                             : "Cannot decode " + drawing + ": " + c.reason);
        EXPECT_FALSE(exists(dir.file("out.bmp")));
    }
    EXPECT_FALSE(exists("/usr/share/fonts/murivex-test"));
    // Without a mode the same executable decodes: the modes are what was stopped.
    DecodeRequest plain;
    plain.picture = png;
    plain.bitmap = dir.file("plain.bmp");
    plain.decoder = MURIVEX_DECODER_TEST;
    EXPECT_EQ(errorOf(plain), "");
}

// The decoder, no more allowed to open files, cannot make memory executable either: each
// way of asking fails (EPERM), in the filter for a decoder without threads (PNG) and in
// the one with (HEIF).
TEST_F(DecodeTest, MemoryCannotBeMadeExecutable) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    const std::string heic = dir.file("a.heic");
    ASSERT_EQ(run({"heif-enc", "-q", "60", png, "-o", heic}), 0);
    for (const std::string& picture : {png, heic}) {
        SCOPED_TRACE(picture);
        DecodeRequest request;
        request.picture = picture;
        request.bitmap = dir.file("out.bmp");
        request.decoder = MURIVEX_DECODER_TEST;
        request.extraArguments = {"--test-mode", "exec-memory"};
        EXPECT_EQ(errorOf(request),
                  "mmap PROT_EXEC: Operation not permitted; mprotect PROT_EXEC: Operation not "
                  "permitted");
        EXPECT_FALSE(exists(dir.file("out.bmp")));
    }
}

// The ids of this process's children named `name` (from /proc).
std::vector<pid_t> childrenNamed(const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile("/proc/" + pid + "/stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name)
            found.push_back(std::stoi(pid));
    }
    return found;
}

// A decoder ended by a signal from outside (the user, the session, the out-of-memory
// killer) is reported as such, not as a limit or a crash; SIGXCPU, which the processor
// time limit sends, is still the limit.
TEST_F(DecodeTest, ADecoderEndedFromOutsideIsReportedAsSuch) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    struct Case {
        int signal;
        std::string reason;
    };
    const std::vector<Case> cases{
        {SIGKILL, "it was ended from outside (SIGKILL)"},
        {SIGTERM, "it was ended from outside (SIGTERM)"},
        {SIGXCPU, "it used up its processor time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        DecodeRequest request;
        request.picture = png;
        request.bitmap = dir.file("out.bmp");
        request.decoder = MURIVEX_DECODER_TEST;
        request.extraArguments = {"--test-mode", "loop"};
        request.timeoutMs = 20000;
        // The test decoder's name, as the kernel keeps it (15 characters).
        const std::string name =
            std::filesystem::path(MURIVEX_DECODER_TEST).filename().string().substr(0, 15);
        bool sent = false;
        std::thread killer([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!sent && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (pid_t pid : childrenNamed(name)) sent = ::kill(pid, c.signal) == 0;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const std::string error = errorOf(request);
        killer.join();
        ASSERT_TRUE(sent);
        EXPECT_EQ(error, "Cannot decode " + png + ": the decoder stopped: " + c.reason);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  10.0)
            << "ended by the signal, not by the time limit";
        EXPECT_FALSE(exists(dir.file("out.bmp")));
    }
}

// What the decoder writes to its standard error never reaches ours: its lines go to the
// log, escaped, at most 64 KiB of them, and a megabyte of it does not hold the decoding up.
TEST_F(DecodeTest, TheDecodersErrorsGoToTheLogEscaped) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    const std::string captured = dir.file("stderr.txt");
    std::string error;
    std::vector<testsupport::LogCapture::Line> lines;
    {
        testsupport::LogCapture log;
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
        DecodeRequest request;
        request.picture = png;
        request.bitmap = dir.file("out.bmp");
        request.decoder = MURIVEX_DECODER_TEST;
        request.extraArguments = {"--test-mode", "stderr"};
        error = errorOf(request);
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        lines = log.lines();
    }
    EXPECT_EQ(error, "");
    EXPECT_TRUE(exists(dir.file("out.bmp")));
    const std::string ours = readFile(captured);
    EXPECT_EQ(ours.find('\x1b'), std::string::npos) << "the decoder wrote to our terminal";
    EXPECT_EQ(ours.find("owned"), std::string::npos);
    std::size_t logged = 0;
    bool escapedLine = false, droppedLine = false;
    for (const auto& line : lines) {
        if (line.category != "murivex.decode") continue;
        EXPECT_EQ(line.text.find('\x1b'), std::string::npos) << line.text;
        logged += line.text.size();
        escapedLine =
            escapedLine || line.text == png +
                                            ": the decoder says: \\x1b]0;owned\\x07\\x1b[31mred"
                                            "\\x1b[0m text\\x0d";
        droppedLine = droppedLine || line.text.find(
                                         "more bytes of the decoder's errors were "
                                         "dropped") != std::string::npos;
    }
    EXPECT_TRUE(escapedLine);
    EXPECT_TRUE(droppedLine);
    EXPECT_LT(logged, 80u * 1024) << "the log holds a bounded part of it";
}

// A decoder started before its picture is known takes the next picture, sandboxed as a
// fresh one; one that no picture took, or that died meanwhile, leaves no child behind.
TEST_F(DecodeTest, APrestartedDecoderTakesTheNextPicture) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    const auto noChildLeft = [] {
        return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    };
    const QImage reference = decoded(png);  // by a decoder started for it

    pid_t waiting = murivex::prestartDecoder();
    ASSERT_GT(waiting, 0);
    EXPECT_EQ(murivex::prestartDecoder(), waiting) << "one waits at a time";
    EXPECT_EQ(largestDifference(decoded(png), reference), 0);
    EXPECT_TRUE(gone(waiting)) << "the waiting decoder took the picture and was reaped";
    EXPECT_TRUE(noChildLeft());

    // Handed over, the sandbox still closes round what the picture could make it do.
    waiting = murivex::prestartDecoder(MURIVEX_DECODER_TEST);
    ASSERT_GT(waiting, 0);
    DecodeRequest forbidden;
    forbidden.picture = png;
    forbidden.bitmap = dir.file("out.bmp");
    forbidden.decoder = MURIVEX_DECODER_TEST;
    forbidden.extraArguments = {"--test-mode", "open"};
    EXPECT_EQ(errorOf(forbidden),
              "Cannot decode " + png + ": the decoder stopped: it made a forbidden system call");
    EXPECT_TRUE(gone(waiting));
    EXPECT_FALSE(exists(dir.file("out.bmp")));

    // One for another decoder is left waiting; the release ends it.
    waiting = murivex::prestartDecoder(MURIVEX_DECODER_TEST);
    EXPECT_EQ(largestDifference(decoded(png), reference), 0);
    EXPECT_FALSE(gone(waiting));
    murivex::releasePrestartedDecoder();
    EXPECT_TRUE(gone(waiting));
    EXPECT_TRUE(noChildLeft());

    // Dead before its picture came: a decoder of its own decodes it.
    waiting = murivex::prestartDecoder();
    ASSERT_EQ(::kill(waiting, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(waiting), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(largestDifference(decoded(png), reference), 0);
    EXPECT_TRUE(gone(waiting));
    EXPECT_TRUE(noChildLeft());
}

// The decoder that ships has no such modes: the argument is refused, nothing decoded.
TEST_F(DecodeTest, TheShippedDecoderHasNoTestModes) {
    const std::string png = dir.file("source.png");
    ASSERT_TRUE(sourcePicture().save(QString::fromStdString(png)));
    DecodeRequest request;
    request.picture = png;
    request.bitmap = dir.file("out.bmp");
    request.extraArguments = {"--test-mode", "open"};
    EXPECT_EQ(
        errorOf(request),
        "Cannot decode " + png + ": the decoder stopped: it ended with status 2 without a report");
    EXPECT_FALSE(exists(dir.file("out.bmp")));
}

}  // namespace
