// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <jerror.h>
#include <jpeglib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "decoder/bmp_format.h"
#include "jpeg_fixtures.h"
#include "platform/system/error.h"
#include "support/temp_dir.h"

using jpegtest::Bmp;
using jpegtest::convertJpegToBmp;
using murivex::DecodeRequest;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// While it lives, a file of this process can grow to `bytes` at most: a write beyond
// fails (EFBIG), as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // The signal is ignored before the limit is lowered, since its default action would end the
    // process at the first write past the limit. Only the soft limit changes: the hard one is
    // taken over from saved_, because an unprivileged process that lowered it could not raise it
    // again.
    explicit FileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
        rlimit small{};
        // If the limits cannot be read, the later setrlimit is skipped and ok_ stays false, which
        // also keeps the destructor from restoring values that were never read.
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        small = saved_;
        small.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler, so that the small limit is never in force
        // together with the signal's default action.
        if (ok_) setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another limit is
    // in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // To be asserted before the conversion: without the limit in force, the bitmap would simply be
    // written and the test would show nothing about a full disk.
    bool ok() const { return ok_; }

  private:
    void (*previous_)(int);
    rlimit saved_{};
    bool ok_ = false;
};

// Cjpeg fixtures are encoded by the cjpeg program. The other two are four-component files from
// makeCmykJpeg, for which cjpegArgs has no effect.
enum class Source { Cjpeg, Cmyk, Ycck };
// Cut keeps six tenths of the file, CutEarly stops soon after the scan header, and Corrupt changes
// bytes in the scan data and adds a stray marker.
enum class Damage { None, Cut, CutEarly, Corrupt };

// Describes how a fixture is made, converted and damaged. The members from source on have
// defaults, so a brace list may stop after cjpegArgs. In the parameterised suite the name becomes
// part of the test name, so there it must be unique and hold only letters, digits and underscores.
struct Case {
    std::string name;
    int width;
    int height;
    bool grey;
    std::vector<std::string> cjpegArgs;
    Source source = Source::Cjpeg;
    bool reduceColors = false;
    Damage damage = Damage::None;
};

// Lets GoogleTest print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

// Returns the offset of the 0xFF byte of the first matching pair at or after from, or npos. It is
// a plain byte scan that does not skip by segment length. Comparing i + 1 with the size keeps the
// second byte in range and handles an empty string.
std::size_t findMarker(const std::string& bytes, unsigned char marker, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
        if (std::uint8_t(bytes[i]) == 0xFF && std::uint8_t(bytes[i + 1]) == marker) return i;
    }
    return std::string::npos;
}

std::string damaged(const std::string& jpeg, Damage damage) {
    switch (damage) {
        case Damage::None:
            return jpeg;
        case Damage::Cut:
            // Multiplying before dividing loses less to rounding: a file of 1009 bytes keeps 605,
            // where dividing first would keep 600.
            return jpeg.substr(0, jpeg.size() * 6 / 10);
        case Damage::CutEarly:
            // 0xDA starts a scan header. For three components in a scan, marker and header take 14
            // bytes, which leaves 16 bytes of picture data to decode.
            return jpeg.substr(0, findMarker(jpeg, 0xDA) + 30);
        case Damage::Corrupt: {
            std::string out = jpeg;
            const std::size_t start = findMarker(jpeg, 0xDA);
            // Begins a third of the way from the scan header to the end of the file and visits
            // twelve bytes in a row. Skipped 0xFF bytes count among the twelve.
            for (std::size_t i = start + (out.size() - start) / 3, n = 0; n < 12; ++i, ++n) {
                auto b = std::uint8_t(out[i]);
                if (b == 0xFF) continue;  // keep markers where they are
                b ^= 0x5A;
                // The byte 0xA5 would turn into 0xFF and could form a new marker with its
                // neighbour, so it becomes zero instead.
                out[i] = char(b == 0xFF ? 0x00 : b);
            }
            // And a stray restart marker further on.
            out.insert(start + (out.size() - start) * 2 / 3, "\xFF\xD5");
            return out;
        }
    }
    // Each enumerator has returned above; this gives the function a value on the path after the
    // switch.
    return jpeg;
}

// Writes the JPEG into dir and returns its path. Damage is done last, on the finished file and
// under the same name, so it works the same for each source.
std::string makeFixture(const TempDir& dir, const Case& c) {
    std::string path;
    switch (c.source) {
        case Source::Cjpeg:
            path = jpegtest::makeJpegWithCjpeg(dir.path(), c.name, c.width, c.height, c.grey,
                                               c.cjpegArgs);
            break;
        case Source::Cmyk:
        case Source::Ycck:
            path = jpegtest::makeCmykJpeg(dir.path(), c.name, c.width, c.height,
                                          c.source == Source::Ycck);
            break;
    }
    if (c.damage != Damage::None) writeFile(path, damaged(readFile(path), c.damage));
    return path;
}

// The source is tested first because four-component pictures stay at 24 bits even when reduction
// is asked for. Among the others, grey or reduced pictures get 8 bits and a colour table.
unsigned expectedBits(const Case& c) {
    if (c.source != Source::Cjpeg) return 24;
    return c.grey || c.reduceColors ? 8 : 24;
}

// Puts the number together byte by byte, so alignment and the machine's byte order do not matter.
// Each char goes through uint8_t first, as a negative one would spread its sign over the higher
// bytes. The bytes 36 04 00 00 give 0x436, or 1078. The caller makes sure that at + 3 is inside
// the string.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
unsigned le16(const std::string& b, std::size_t at) {
    return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8;
}

// Every header field of the bitmap file, checked against the format description.
void expectHeaderFields(const std::string& file, std::uint32_t width, std::uint32_t height,
                        unsigned bits) {
    // Keeps the fixed offsets below inside the string. A failed ASSERT leaves only this function;
    // the test that called it goes on.
    ASSERT_GE(file.size(), 54u);
    // Rows are rounded up to whole 32-bit words. For 97 pixels at 24 bits, (2328 + 31) / 32 gives
    // 73 words, or 292 bytes, one more than the 291 bytes of pixels.
    const std::uint32_t rowSize = (width * bits + 31) / 32 * 4;
    const std::uint32_t table = bits == 8 ? 1024 : 0;
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(le32(file, 2), 14 + 40 + table + rowSize * height);
    // Compared with the real length as well, since a correct size field does not show that the
    // file was written to its end.
    EXPECT_EQ(le32(file, 2), file.size());
    EXPECT_EQ(le16(file, 6), 0u);
    EXPECT_EQ(le16(file, 8), 0u);
    // The pixels start after the headers and the table: 54 + 1024 = 1078.
    EXPECT_EQ(le32(file, 10), bits == 8 ? 1078u : 54u);
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(le32(file, 18), width);
    // A positive height means that the bottom row is stored first.
    EXPECT_EQ(le32(file, 22), height);
    EXPECT_EQ(le16(file, 26), 1u);
    EXPECT_EQ(le16(file, 28), bits);
    EXPECT_EQ(le32(file, 30), 0u);
    EXPECT_EQ(le32(file, 34), rowSize * height);
    EXPECT_EQ(le32(file, 38), 0u);
    EXPECT_EQ(le32(file, 42), 0u);
    // All 256 table entries are declared as used, although the quantiser fills only the first 236.
    EXPECT_EQ(le32(file, 46), bits == 8 ? 256u : 0u);
    EXPECT_EQ(le32(file, 50), 0u);
}

// Pixel bytes equal, reported at the first difference.
void expectSamePixels(const std::string& ours, const std::string& reference) {
    // The sizes must agree first, because std::mismatch with three iterators would run past the
    // end of a shorter reference.
    ASSERT_EQ(ours.size(), reference.size());
    const auto mismatch = std::mismatch(ours.begin(), ours.end(), reference.begin());
    EXPECT_TRUE(mismatch.first == ours.end())
        << "first difference at pixel byte " << (mismatch.first - ours.begin());
}

void expectPaddingZero(const Bmp& bmp) {
    // Bytes of real pixel data in a row; the division leaves no remainder, as bits is 8 or 24
    // here. For 97 pixels at 24 bits this is 291, so a single padding byte per row is checked.
    const std::uint32_t used = bmp.width * bmp.bits / 8;
    for (std::uint32_t row = 0; row < bmp.height; ++row)
        for (std::uint32_t i = used; i < bmp.rowSize(); ++i)
            ASSERT_EQ(bmp.pixels[std::size_t(row) * bmp.rowSize() + i], 0) << "row " << row;
}

class ConvertMatchesDjpeg : public testing::TestWithParam<Case> {};

TEST_P(ConvertMatchesDjpeg, PixelsColourTableAndHeader) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string jpeg = makeFixture(dir, c);
    const std::string ours = dir.file("ours.bmp_mv");
    const std::string reference = dir.file("djpeg.bmp");

    DecodeRequest options;
    options.reduceColors = c.reduceColors;
    convertJpegToBmp(jpeg, ours, options);

    const unsigned bits = expectedBits(c);
    const std::string file = readFile(ours);
    expectHeaderFields(file, c.width, c.height, bits);

    std::vector<std::string> djpegArgs;
    if (bits == 8) djpegArgs = {"-colors", "236", "-dither", "fs"};
    // djpeg exits with 2 after a warning: every damaged fixture must cause one.
    ASSERT_EQ(jpegtest::runDjpeg(jpeg, reference, djpegArgs), c.damage == Damage::None ? 0 : 2);
    const Bmp a = jpegtest::parseBmp(file);
    const Bmp b = jpegtest::parseBmp(readFile(reference));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.bits, b.bits);
    EXPECT_EQ(a.colourTable, b.colourTable);
    expectSamePixels(a.pixels, b.pixels);
    expectPaddingZero(a);

    if (bits == 8) {
        // Entries past the quantiser's palette are zero.
        for (std::size_t i = 236 * 4; i < 1024; ++i) ASSERT_EQ(a.colourTable[i], 0) << i;
    }
    if (c.grey) {
        // The 236 evenly spaced grey levels.
        for (unsigned j = 0; j < 236; ++j) {
            const auto level = char((j * 255 + 117) / 235);
            const std::string entry{level, level, level, '\0'};
            ASSERT_EQ(a.colourTable.substr(4 * j, 4), entry) << "level " << j;
        }
    }
}

// Arguments for 4:2:0 sampling: one pair of colour samples for each two by two pixels.
const std::vector<std::string> k420{"-sample", "2x2"};

// Each Case becomes a test of its own, named by the lambda at the end. Sizes such as 97 x 61 and
// 33 x 17 are no multiples of 8, so the picture ends inside a block and the rows need padding.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertMatchesDjpeg,
    testing::Values(
        Case{"baseline420", 97, 61, false, {"-quality", "85", "-sample", "2x2"}},
        Case{"baseline422", 97, 61, false, {"-sample", "2x1"}},
        Case{"baseline444", 97, 61, false, {"-sample", "1x1"}},
        Case{"baseline440", 50, 38, false, {"-sample", "1x2"}},
        Case{"progressive420", 97, 61, false, {"-progressive"}},
        Case{"restartEveryRow", 97, 61, false, {"-restart", "1"}},
        Case{"restartEvery2Blocks", 97, 61, false, {"-restart", "2B", "-sample", "2x1"}},
        Case{"arithmetic", 97, 61, false, {"-arithmetic"}},
        Case{"arithmeticProgressive", 97, 61, false, {"-arithmetic", "-progressive"}},
        Case{"rgbComponents", 40, 30, false, {"-rgb"}}, Case{"grey", 97, 61, true, {}},
        Case{"greyProgressive", 97, 61, true, {"-progressive"}}, Case{"greyOdd", 33, 17, true, {}},
        Case{"onePixel", 1, 1, false, k420}, Case{"onePixelGrey", 1, 1, true, {}},
        Case{"oneRow", 17, 1, false, k420}, Case{"oneColumn", 1, 17, false, {"-sample", "2x1"}},
        Case{"odd3x5", 3, 5, false, k420}, Case{"odd33x17", 33, 17, false, {"-sample", "1x1"}},
        Case{"cmyk", 45, 31, false, {}, Source::Cmyk},
        Case{"ycck", 45, 31, false, {}, Source::Ycck},
        Case{"reduced420", 97, 61, false, k420, Source::Cjpeg, true},
        Case{"reducedProgressive", 97, 61, false, {"-progressive"}, Source::Cjpeg, true},
        Case{"reducedOnePixel", 1, 1, false, k420, Source::Cjpeg, true},
        Case{"reducedGrey", 33, 17, true, {}, Source::Cjpeg, true},
        Case{"reducedCmykStays24", 45, 31, false, {}, Source::Ycck, true},
        Case{"cutBaseline", 97, 61, false, k420, Source::Cjpeg, false, Damage::Cut},
        Case{"cutProgressive", 97, 61, false, {"-progressive"}, Source::Cjpeg, false, Damage::Cut},
        Case{"cutAfterScanHeader", 97, 61, false, k420, Source::Cjpeg, false, Damage::CutEarly},
        Case{"cutGrey", 97, 61, true, {"-progressive"}, Source::Cjpeg, false, Damage::Cut},
        Case{"cutReduced", 97, 61, false, k420, Source::Cjpeg, true, Damage::Cut},
        Case{"corruptData", 97, 61, false, k420, Source::Cjpeg, false, Damage::Corrupt},
        // Over a megapixel: shared out among the decoder's threads.
        Case{"large420", 1280, 840, false, k420},
        Case{"largeRestart422", 1290, 833, false, {"-restart", "3", "-sample", "2x1"}},
        Case{
            "largeCut444", 1280, 840, false, {"-sample", "1x1"}, Source::Cjpeg, false, Damage::Cut},
        Case{"largeCorrupt", 1280, 840, false, k420, Source::Cjpeg, false, Damage::Corrupt},
        Case{"largeReduced", 1280, 840, false, k420, Source::Cjpeg, true},
        Case{"largeArithmetic", 1280, 840, false, {"-arithmetic", "-sample", "2x2"}},
        // Big enough for the threads' allocations to be given back while they decode.
        Case{"twelveMegapixels", 4000, 3000, false, k420}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The fixtures must be able to tell the settings apart, or matching djpeg proves little:
// the integer IDCT gives other pixels than the floating-point one, and a progressive file
// cut short decodes differently without block smoothing.
TEST(ConvertSettings, FixturesDependOnIdctAndBlockSmoothing) {
    TempDir dir;
    const std::string baseline =
        jpegtest::makeJpegWithCjpeg(dir.path(), "baseline", 97, 61, false, k420);
    // Default options. If the result equalled djpeg's integer transform, the comparison with plain
    // djpeg could not reveal the wrong transform.
    convertJpegToBmp(baseline, dir.file("ours.bmp"), {});
    ASSERT_EQ(jpegtest::runDjpeg(baseline, dir.file("islow.bmp"), {"-dct", "int"}), 0);
    EXPECT_NE(jpegtest::parseBmp(readFile(dir.file("ours.bmp"))).pixels,
              jpegtest::parseBmp(readFile(dir.file("islow.bmp"))).pixels);

    // Progressive and cut short, because libjpeg smooths blocks only where a progressive file has
    // not yet delivered all the precision of the coefficients.
    Case cut{"progressive", 97, 61, false, {"-progressive"}, Source::Cjpeg, false, Damage::Cut};
    const std::string progressive = makeFixture(dir, cut);
    convertJpegToBmp(progressive, dir.file("smoothed.bmp"), {});
    const Bmp smoothed = jpegtest::parseBmp(readFile(dir.file("smoothed.bmp")));
    // The rows are collected from the top down as RGB, the form in which decodeRgb returns the
    // picture, because the file stores them in another order.
    std::vector<std::uint8_t> ours;
    for (std::uint32_t y = 0; y < smoothed.height; ++y) {
        const auto row = jpegtest::bmpRowRgb(smoothed, y);
        ours.insert(ours.end(), row.begin(), row.end());
    }
    EXPECT_EQ(ours, jpegtest::decodeRgb(progressive, true));
    // Without this check the match above would also hold for a fixture that smoothing leaves
    // unchanged.
    EXPECT_NE(ours, jpegtest::decodeRgb(progressive, false));
}

// Records what a row consumer is given.
class RecordingSink : public murivex::RowSink {
  public:
    // Keeps the width because row is given no length; begin must therefore come before the first
    // row.
    void begin(int width, int height) override {
        events.push_back("begin " + std::to_string(width) + "x" + std::to_string(height));
        w = width;
    }
    void row(int y, const std::uint8_t* rgb) override {
        order.push_back(y);
        // Copies w * 3 bytes instead of keeping the pointer, whose memory belongs to the caller.
        rows[y].assign(rgb, rgb + std::size_t(w) * 3);
    }
    void end(bool ok) override { events.push_back(ok ? "end ok" : "end failed"); }

    int w = 0;
    std::vector<std::string> events;
    // Keeps the y values as they arrive, repeats included, which the map would hide by overwriting
    // the earlier row.
    std::vector<int> order;
    std::map<int, std::vector<std::uint8_t>> rows;
};

// Gives 0, 1 and so on to n - 1, the order in which a sink must receive n rows.
std::vector<int> upTo(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
}

TEST(ConvertSink, GetsEveryRowAsTheFileHoldsIt) {
    const std::vector<Case> cases{
        {"colour", 97, 61, false, k420},
        {"grey", 33, 17, true, {}},
        {"reduced", 40, 30, false, k420, Source::Cjpeg, true},
        {"cmyk", 45, 31, false, {}, Source::Ycck},
        // Taller than one strip of rows.
        {"tall", 8, 3000, false, k420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string jpeg = makeFixture(dir, c);
        RecordingSink sink;
        DecodeRequest options;
        options.reduceColors = c.reduceColors;
        options.sink = &sink;
        convertJpegToBmp(jpeg, dir.file("out.bmp"), options);

        const std::vector<std::string> events{
            "begin " + std::to_string(c.width) + "x" + std::to_string(c.height), "end ok"};
        EXPECT_EQ(sink.events, events);
        EXPECT_EQ(sink.order, upTo(c.height));
        const Bmp bmp = jpegtest::parseBmp(readFile(dir.file("out.bmp")));
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(sink.rows[y], jpegtest::bmpRowRgb(bmp, std::uint32_t(y))) << "row " << y;
    }
}

TEST(ConvertOutput, ReplacesALargerFileCompletely) {
    TempDir dir;
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(dir.path(), "small", 9, 7, false, k420);
    const std::string out = dir.file("out.bmp");
    // The new bitmap needs 54 + 28 * 7 = 250 bytes, so any of the old content left behind would
    // break the size check in expectHeaderFields.
    writeFile(out, std::string(100000, 'x'));
    convertJpegToBmp(jpeg, out, {});
    ASSERT_EQ(jpegtest::runDjpeg(jpeg, dir.file("ref.bmp"), {}), 0);
    const std::string file = readFile(out);
    expectHeaderFields(file, 9, 7, 24);
    EXPECT_EQ(jpegtest::parseBmp(file).pixels,
              jpegtest::parseBmp(readFile(dir.file("ref.bmp"))).pixels);
}

// Returns a text when nothing is thrown as well, so a missing error fails the comparison instead
// of passing unnoticed. Only PlatformError is caught here.
std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const murivex::PlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

// The numbers are positions in the message list of jerror.h, which can differ between builds of
// the library. If this test fails, the literal numbers in the expected texts have to be adapted as
// well.
TEST(ConvertErrors, DecoderMessageNumbersOfThisLibrary) {
    EXPECT_EQ(JERR_NO_SOI, 53);
    EXPECT_EQ(JERR_NO_IMAGE, 51);
    EXPECT_EQ(JERR_INPUT_EMPTY, 42);
}

TEST(ConvertErrors, InputThatCannotBeDecoded) {
    TempDir dir;
    const std::string good =
        readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "good", 16, 16, false, k420));
    const std::string tablesOnly = good.substr(0, findMarker(good, 0xC0)) + "\xFF\xD9";
    // After the last row: a second frame header where the end marker should be.
    const std::size_t sof = findMarker(good, 0xC0);
    const std::size_t sofLength =
        std::size_t(std::uint8_t(good[sof + 2])) << 8 | std::uint8_t(good[sof + 3]);
    const std::string trailingFrame =
        good.substr(0, good.size() - 2) + good.substr(sof, 2 + sofLength) + "\xFF\xD9";

    struct ErrorCase {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<ErrorCase> cases{
        {"text", "This is not a picture.\n", "JPEG error #53"},
        {"png", "\x89PNG\r\n\x1a\n", "JPEG error #53"},
        {"startAndEndOnly", "\xFF\xD8\xFF\xD9", "JPEG error #51"},
        {"tablesOnly", tablesOnly, "JPEG error #51"},
        {"empty", "", "JPEG error #42"},
        {"onlyStartMarker", "\xFF\xD8", "JPEG error #" + std::to_string(JERR_NO_IMAGE)},
        {"errorAfterLastRow", trailingFrame, "JPEG error #" + std::to_string(JERR_SOF_DUPLICATE)},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name + ".jpg");
        const std::string out = dir.file(c.name + ".bmp");
        writeFile(in, c.bytes);
        RecordingSink sink;
        DecodeRequest options;
        options.sink = &sink;
        EXPECT_EQ(errorText([&] { convertJpegToBmp(in, out, options); }), c.expected);
        EXPECT_FALSE(testsupport::fileExists(out));
        if (c.name == "errorAfterLastRow") {
            // The rows reached the sink, then it was told to drop them.
            EXPECT_EQ(sink.order, upTo(16));
            EXPECT_EQ(sink.events, (std::vector<std::string>{"begin 16x16", "end failed"}));
        } else {
            EXPECT_TRUE(sink.events.empty());
        }
    }
}

// The message names the path that caused the failure. A folder is refused like a missing file,
// both as input and as output.
TEST(ConvertErrors, FilesThatCannotBeOpenedOrCreated) {
    TempDir dir;
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(dir.path(), "good", 16, 16, false, k420);
    const std::string missing = dir.file("missing.jpg");
    EXPECT_EQ(errorText([&] { convertJpegToBmp(missing, dir.file("a.bmp"), {}); }),
              "Cannot open file " + missing);
    EXPECT_EQ(errorText([&] { convertJpegToBmp(dir.path(), dir.file("b.bmp"), {}); }),
              "Cannot open file " + dir.path());
    // An input that cannot be opened must not leave an empty bitmap behind.
    EXPECT_FALSE(testsupport::fileExists(dir.file("a.bmp")));
    EXPECT_FALSE(testsupport::fileExists(dir.file("b.bmp")));

    const std::string noFolder = dir.file("no such folder/bitmap.bmp_mv");
    EXPECT_EQ(errorText([&] { convertJpegToBmp(jpeg, noFolder, {}); }),
              "Cannot create file " + noFolder);
    EXPECT_EQ(errorText([&] { convertJpegToBmp(jpeg, dir.path(), {}); }),
              "Cannot create file " + dir.path());
    // The input is checked first.
    EXPECT_EQ(errorText([&] { convertJpegToBmp(missing, noFolder, {}); }),
              "Cannot open file " + missing);
}

// Two components: neither grey nor colour.
std::string makeTwoComponentJpeg(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 2;
    // With an unknown colour space the samples are stored without conversion, so the file declares
    // exactly two components. This must be set before jpeg_set_defaults, which derives the file's
    // colour space from it.
    c.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // Eight pixels of two samples each. The same row serves for the whole picture, as only the
    // number of components matters.
    std::vector<JSAMPLE> row(16, 100);
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    // Writes out what is still buffered, so it must come before the file is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return path;
}

// The file is valid JPEG, but the decoder knows no conversion from two components to the wanted
// output. The failure must leave no bitmap behind.
TEST(ConvertErrors, UnsupportedComponentCountIsADecoderError) {
    TempDir dir;
    const std::string in = makeTwoComponentJpeg(dir.file("two.jpg"));
    const std::string out = dir.file("two.bmp");
    EXPECT_EQ(errorText([&] { convertJpegToBmp(in, out, {}); }),
              "JPEG error #" + std::to_string(JERR_CONVERSION_NOTIMPL));
    EXPECT_FALSE(testsupport::fileExists(out));
}

// The file system has no room for the bitmap (here a file size limit): the same report
// as a file that cannot be created, given before anything is decoded (the whole file
// is reserved first), and the empty file is removed.
TEST(ConvertErrors, NoRoomForTheBitmapRemovesTheFile) {
    TempDir dir;
    const std::string jpeg = jpegtest::makeJpegWithCjpeg(dir.path(), "w", 97, 61, false, k420);
    const std::string out = dir.file("out.bmp");
    RecordingSink sink;
    DecodeRequest options;
    options.sink = &sink;

    std::string text;
    {
        FileSizeLimit limit(8000);  // of 17 866 bytes
        ASSERT_TRUE(limit.ok());
        text = errorText([&] { convertJpegToBmp(jpeg, out, options); });
    }

    EXPECT_EQ(text, "Cannot create file " + out);
    EXPECT_FALSE(testsupport::fileExists(out));
    EXPECT_TRUE(sink.events.empty());
}

// A real file with its frame size replaced.
std::string withSize(std::string jpeg, unsigned char sofMarker, unsigned width, unsigned height) {
    // The marker must be present in the file. After its two bytes come two of length and one of
    // precision, which puts the height at offset 5 and the width at 7, high byte first: 37838 is
    // written as 93 CE. Both sizes must fit 16 bits. The scan data stay as they were, so the file
    // declares far more than it holds.
    const std::size_t sof = findMarker(jpeg, sofMarker);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

TEST(ConvertErrors, PicturesTooLargeAreRefusedBeforeWriting) {
    TempDir dir;
    const std::string baseline =
        readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "b", 16, 16, false, k420));
    const std::string out = dir.file("out.bmp");

    // 37838 x 37838 at 24 bits: 113516-byte rows, 4 295 218 862 bytes in all, just past
    // what the 32-bit size field holds; 65000 x 65000 far past it.
    for (unsigned side : {37838u, 65000u}) {
        SCOPED_TRACE(side);
        ASSERT_GT(murivex::bmpFileSize(side, side, 24), 0xFFFFFFFFull);
        const std::string in = dir.file("large.jpg");
        writeFile(in, withSize(baseline, 0xC0, side, side));
        const std::string text = errorText([&] { convertJpegToBmp(in, out, {}); });
        EXPECT_EQ(text.rfind("Picture too large for a bitmap file", 0), 0u) << text;
        EXPECT_NE(text.find(in), std::string::npos) << text;
        EXPECT_FALSE(testsupport::fileExists(out));
    }

    // 16384 x 16384, within the pixel limit, reduced to 8 bits fits the size fields
    // (268 436 534 bytes), but a progressive 4:4:4 file needs its coefficients (1.5 GiB)
    // and the quantiser's copy of the picture (768 MiB) in memory, more than the 1 GiB the
    // converter ever takes, whatever the machine has.
    const std::string progressive = readFile(jpegtest::makeJpegWithCjpeg(
        dir.path(), "p", 16, 16, false, {"-progressive", "-sample", "1x1"}));
    const std::string in = dir.file("huge.jpg");
    writeFile(in, withSize(progressive, 0xC2, 16384, 16384));
    DecodeRequest reduce;
    reduce.reduceColors = true;
    const std::string text = errorText([&] { convertJpegToBmp(in, out, reduce); });
    EXPECT_EQ(text.rfind("Not enough memory", 0), 0u) << text;
    EXPECT_FALSE(testsupport::fileExists(out));
}

}  // namespace

namespace {

// Uses the steady clock, which a change of the system time does not move.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A progressive file whose first scan header comes `scans` times, with no coefficient
// data anywhere: every scan still walks every block of the declared picture.
std::string manyEmptyScans(const std::string& progressive, unsigned width, unsigned height,
                           int scans) {
    const std::string sized = withSize(progressive, 0xC2, width, height);
    const std::size_t sos = findMarker(sized, 0xDA);
    // The length leaves out the two marker bytes, so 2 + sosLength bytes are the whole header. The
    // copies follow each other directly, which leaves each scan without data.
    const std::size_t sosLength =
        std::size_t(std::uint8_t(sized[sos + 2])) << 8 | std::uint8_t(sized[sos + 3]);
    std::string out = sized.substr(0, sos);
    for (int i = 0; i < scans; ++i) out += sized.substr(sos, 2 + sosLength);
    return out + "\xFF\xD9";
}

// The file cut right after its first scan header: every row is filled in from nothing.
std::string cutAfterScanHeader(const std::string& jpeg) {
    const std::size_t sos = findMarker(jpeg, 0xDA);
    const std::size_t sosLength =
        std::size_t(std::uint8_t(jpeg[sos + 2])) << 8 | std::uint8_t(jpeg[sos + 3]);
    return jpeg.substr(0, sos + 2 + sosLength);
}

}  // namespace

// Files of a few hundred bytes that declare pictures no machine should decode: refused
// at once, nothing written, whatever memory and disk the machine has.
TEST(JpegBombs, RefusedQuicklyWithoutWriting) {
    TempDir dir;
    const std::string baseline =
        readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "b", 16, 16, false, k420));
    const std::string progressive =
        readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "p", 16, 16, false, {"-progressive"}));
    const std::string progressive444 = readFile(jpegtest::makeJpegWithCjpeg(
        dir.path(), "p444", 16, 16, false, {"-progressive", "-sample", "1x1"}));
    struct Bomb {
        std::string name;
        std::string bytes;
        std::string refusal;
    };
    const std::vector<Bomb> bombs{
        {"baseline 65500 x 65500", withSize(baseline, 0xC0, 65500, 65500),
         "Picture too large for a bitmap file (65500 x 65500)"},
        {"progressive 65500 x 65500", withSize(progressive, 0xC2, 65500, 65500),
         "Picture too large for a bitmap file (65500 x 65500)"},
        // Fits the bitmap format (1.8 GB) and would need 1.8 GB of memory for its
        // coefficients, but it is refused first by the limit every decoder has.
        {"progressive 30000 x 20000", withSize(progressive, 0xC2, 30000, 20000),
         "Cannot decode %s: the picture is too large (30000 x 20000: more than 268435456 "
         "pixels)"},
        // Within the pixel limit, but a 4:4:4 progressive file's coefficients need 1.5 GiB.
        {"progressive 4:4:4 16384 x 16384", withSize(progressive444, 0xC2, 16384, 16384),
         "Not enough memory to convert 16384 x 16384 picture"},
        // 2000 x 2000 fits everywhere; 3000 scans of it would take a minute.
        {"3000 scans", manyEmptyScans(progressive, 2000, 2000, 3000),
         "Too many scans in the JPEG file (more than 500)"},
        // 843,750 blocks a scan: the budget of 2^28 block visits allows 318 scans.
        {"400 scans of 6000 x 6000", manyEmptyScans(progressive, 6000, 6000, 400),
         "Too many scans in the JPEG file (more than 318)"},
    };
    for (const Bomb& b : bombs) {
        SCOPED_TRACE(b.name);
        const std::string in = dir.file("bomb.jpg");
        const std::string out = dir.file("out.bmp");
        writeFile(in, b.bytes);
        ASSERT_LT(b.bytes.size(), 64000u);
        const auto start = std::chrono::steady_clock::now();
        const std::string text = errorText([&] { convertJpegToBmp(in, out, {}); });
        EXPECT_LT(secondsSince(start), 10.0);
        if (const std::size_t at = b.refusal.find("%s"); at != std::string::npos)
            EXPECT_EQ(text, std::string(b.refusal).replace(at, 2, in));
        else
            EXPECT_EQ(text, b.refusal + ": " + in);
        EXPECT_FALSE(testsupport::fileExists(out));
    }
}

// A file of a few hundred bytes that declares 37800 x 37800 (its bitmap, 4.0 GiB, just
// fits the size fields) and ends after its scan header: the decoder would fill in every
// row, minutes of work and 4 GiB of disk, at every log-on it is picked. Refused on its
// header within a fraction of a second, colour and grey, as a ".jpg" entry and as a picture
// judged by its content alike, and nothing written.
TEST(JpegBombs, APictureOverThePixelLimitIsRefusedOnItsHeader) {
    TempDir dir;
    struct Bomb {
        std::string name;
        std::string bytes;
    };
    const std::vector<Bomb> bombs{
        {"colour", cutAfterScanHeader(withSize(
                       readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "c", 16, 16, false, k420)),
                       0xC0, 37800, 37800))},
        {"grey", cutAfterScanHeader(withSize(
                     readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "g", 16, 16, true, {})), 0xC0,
                     37800, 37800))},
    };
    ASSERT_LE(murivex::bmpFileSize(37800, 37800, 24), 0xFFFFFFFFull);
    for (const Bomb& b : bombs) {
        for (const bool allFormats : {false, true}) {
            SCOPED_TRACE(b.name + (allFormats ? ", by content" : ", a .jpg entry"));
            ASSERT_LT(b.bytes.size(), 700u);
            const std::string in = dir.file("bomb.jpg");
            const std::string out = dir.file("out.bmp");
            writeFile(in, b.bytes);
            RecordingSink sink;
            DecodeRequest options;
            options.sink = &sink;
            const auto start = std::chrono::steady_clock::now();
            const std::string text = errorText([&] {
                if (allFormats)
                    jpegtest::convertPictureToBmp(in, out, options);
                else
                    convertJpegToBmp(in, out, options);
            });
            EXPECT_LT(secondsSince(start), 0.5);
            EXPECT_EQ(text, "Cannot decode " + in +
                                ": the picture is too large (37800 x 37800: more than "
                                "268435456 pixels)");
            EXPECT_FALSE(testsupport::fileExists(out));
            EXPECT_TRUE(sink.events.empty()) << "decoding began";
        }
    }
}

// The largest legal picture, 16384 x 16384 (a file cut short: the decoder fills in the
// rest), is converted in a few megabytes of memory, or, where the disk cannot hold its
// 768 MiB bitmap, refused before a byte is decoded, leaving nothing behind.
TEST(JpegBombs, HugeLegalPictureConvertsInBoundedMemoryOrIsRefusedWhole) {
    TempDir dir;
    const std::string baseline =
        readFile(jpegtest::makeJpegWithCjpeg(dir.path(), "b", 16, 16, false, k420));
    const std::string in = dir.file("huge.jpg");
    writeFile(in, withSize(baseline, 0xC0, 16384, 16384));
    const std::uint64_t size = murivex::bmpFileSize(16384, 16384, 24);

    // Not enough room (a file-size limit of 100 MB): refused at once, no file left.
    {
        const std::string out = dir.file("limited.bmp");
        RecordingSink sink;
        DecodeRequest options;
        options.sink = &sink;
        std::string text;
        double seconds = 0;
        {
            FileSizeLimit limit(100 << 20);
            ASSERT_TRUE(limit.ok());
            const auto start = std::chrono::steady_clock::now();
            text = errorText([&] { convertJpegToBmp(in, out, options); });
            seconds = secondsSince(start);
        }
        EXPECT_EQ(text, "Cannot create file " + out);
        EXPECT_LT(seconds, 1.0);
        EXPECT_TRUE(sink.events.empty()) << "decoding began before the room was there";
        EXPECT_FALSE(testsupport::fileExists(out));
    }

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "decoding 268 megapixels takes minutes under the sanitizers";
#endif

    // Room enough: converted in a child process whose peak memory is measured.
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    if (std::uint64_t(fs.f_bavail) * fs.f_frsize < size + (2ull << 30))
        GTEST_SKIP() << "no room for a 768 MiB bitmap here";
    const std::string out = dir.file("huge.bmp");
    pid_t child = fork();
    if (child == 0) {
        try {
            convertJpegToBmp(in, out, {});
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(std::uint64_t(st.st_size), size);
    // ru_maxrss is in KiB; the test process itself accounts for part of it.
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak resident memory of the conversion";
    ::unlink(out.c_str());
}
