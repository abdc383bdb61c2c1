// SPDX-License-Identifier: MIT
#include "fuzz_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <vector>

#include <jpeglib.h>

#include "core/background_xml.h"
#include "core/list_file.h"
#include "core/timed_background.h"
#include "decoder/bmp_format.h"
#include "decoder/decode.h"
#include "decoder/loaded_formats.h"
#include "decoder/protocol.h"
#include "platform/bitmap/bmp_stream.h"
#include "platform/decode/picture_decoder.h"
#include "platform/files/profile_file.h"
#include "platform/files/read_file.h"
#include "platform/system/error.h"

namespace fuzzcheck {
namespace {

bool writeBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string readBytes(const std::string& path) {
    murivex::ByteBuffer buffer;
    if (murivex::readWholeFile(path, buffer) != 0) return "<unreadable>";
    return std::string(buffer.data(), buffer.size());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string listBytes(const murivex::PictureList& list) {
    std::string bytes;
    for (std::size_t i = 0; i < list.size(); ++i) bytes.append(list.at(i)).append("\r\n");
    return bytes;
}

bool sameList(const murivex::PictureList& a, const murivex::PictureList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i)) return false;
    return true;
}

std::string saveAndLoad(const murivex::PictureList& list, const std::string& path,
                        const char* what) {
    try {
        murivex::saveListFile(path, list);
    } catch (const murivex::PlatformError& e) {
        return std::string(what) + ": save failed: " + e.what();
    }
    if (readBytes(path) != listBytes(list))
        return std::string(what) + ": saved bytes are not the entries with CR LF";
    murivex::PictureList again;
    murivex::loadListFile(path, again);
    if (!sameList(list, again)) return std::string(what) + ": the list read back differs";
    return {};
}

// The bitmap at `path` as a decoder must leave it: a header whose size fields agree
// with the file, 8 or 24 bits a pixel, and, when given, the size the decoder reported.
std::string checkBitmap(const std::string& path, std::uint32_t width = 0,
                        std::uint32_t height = 0) {
    const std::string bmp = readBytes(path);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return "no bitmap header";
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bmp[at])) |
               std::uint32_t(std::uint8_t(bmp[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bmp[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(bmp[at + 3])) << 24;
    };
    const unsigned bits = std::uint8_t(bmp[28]);
    if (bits != 8 && bits != 24) return "bits per pixel neither 8 nor 24";
    if (width && (le32(18) != width || le32(22) != height))
        return "the header's size is not the one reported";
    if (le32(2) != bmp.size()) return "the file size field is not the file's size";
    if (murivex::bmpFileSize(le32(18), le32(22), bits) != bmp.size())
        return "the size does not match width, height and depth";
    return {};
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct HeaderError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// JPEG pictures of more than 4 megapixels (as the header declares them) are left out: a
// few hundred bytes can declare one of gigabytes, whose decoding and checking take longer
// than a fuzzing run gives one input.
constexpr std::uint64_t kLargestFuzzedJpegPixels = 4u << 20;

// Width times height as the frame header declares them; 0 when there is none.
std::uint64_t declaredPixels(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct cinfo{};
    HeaderError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<HeaderError*>(c->err)->jump, 1);
    };
    err.pub.emit_message = [](j_common_ptr, int) {};
    std::uint64_t pixels = 0;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK)
            pixels = std::uint64_t(cinfo.image_width) * cinfo.image_height;
    }
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

}  // namespace

std::string listFileRoundTrip(const std::uint8_t* data, std::size_t size,
                              const std::string& scratch) {
    const std::string path = scratch + "/Fons.txt";
    if (!writeBytes(path, data, size)) return "cannot write the scratch file";
    murivex::PictureList first;
    try {
        murivex::loadListFile(path, first);
    } catch (const murivex::PlatformError& e) {
        return std::string("load failed: ") + e.what();
    }
    for (std::size_t i = 0; i < first.size(); ++i)
        if (first.at(i).find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return "an entry read holds CR, LF or NUL";
    if (std::string r = saveAndLoad(first, path, "read list"); !r.empty()) return r;

    // Entries as the scanner and the dialogs add them: any bytes but line breaks and NUL.
    murivex::PictureList made;
    std::string entry;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            made.append(entry);
            entry.clear();
        } else if (data[i] != '\r' && data[i] != '\n') {
            entry.push_back(static_cast<char>(data[i]));
        }
    }
    return saveAndLoad(made, path, "made list");
}

std::string settingsRoundTrip(const std::uint8_t* data, std::size_t size,
                              const std::string& scratch) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    const std::string path = scratch + "/murivex.INI";
    if (!writeBytes(path, fields[0].data(), fields[0].size()))
        return "cannot write the scratch file";
    // (section, key) in lower case -> the value last written there.
    std::map<std::pair<std::string, std::string>, std::string> written;
    for (std::size_t i = 1; i + 2 < fields.size(); i += 3) {
        const std::string &section = fields[i], &key = fields[i + 1], &value = fields[i + 2];
        const std::string before = readBytes(path);
        if (!murivex::profile::writeString(path, section, key, value)) {
            if (readBytes(path) != before) return "a refused write changed the file";
            continue;
        }
        const auto back = murivex::profile::readString(path, section, key);
        if (!back || *back != value) return "a value written is not what the next read returns";
        written[{lower(section), lower(key)}] = value;
        for (const auto& [where, expected] : written) {
            const auto now = murivex::profile::readString(path, where.first, where.second);
            if (!now || *now != expected) return "a write changed another key's value";
        }
    }
    return {};
}

std::string jpegToBmp(const std::uint8_t* data, std::size_t size, const std::string& scratch) {
    if (size == 0) return {};
    if (declaredPixels(data, size) > kLargestFuzzedJpegPixels) return {};
    const std::string in = scratch + "/in.jpg";
    const std::string out = scratch + "/bitmap.bmp_mv";
    if (!writeBytes(in, data, size)) return "cannot write the scratch file";
    ::unlink(out.c_str());
    murivex::DecodeRequest request;
    request.picture = in;
    request.bitmap = out;
    request.jpegOnly = true;
    request.reduceColors = (data[size - 1] & 1) != 0;
    try {
        murivex::decodePicture(request);
    } catch (const murivex::PlatformError& e) {
        if (exists(out)) return std::string("a bitmap was left after: ") + e.what();
        return {};
    }
    return checkBitmap(out);
}

namespace {

// What a reader told its sink, in order, with a checksum of the row bytes.
class CheckingSink : public murivex::RowSink {
  public:
    void begin(int width, int height) override {
        if (begun_ || ended_) broken_ = "begin twice or after end";
        begun_ = true;
        width_ = width;
        height_ = height;
        if (width <= 0 || height <= 0) broken_ = "begin with an empty size";
    }
    void row(int y, const std::uint8_t* rgb) override {
        if (!begun_ || ended_) broken_ = "a row outside begin and end";
        if (y != rows_) broken_ = "rows out of order";
        ++rows_;
        for (int i = 0; i < width_ * 3; ++i) sum_ = sum_ * 131 + rgb[i];
    }
    void end(bool ok) override {
        if (!begun_ || ended_) broken_ = "end without begin, or twice";
        ended_ = true;
        ok_ = ok;
        if (ok && rows_ != height_) broken_ = "end(true) without every row";
    }
    std::string broken_;
    bool begun_ = false, ended_ = false, ok_ = false;
    int width_ = 0, height_ = 0, rows_ = 0;
    std::uint64_t sum_ = 0;
};

}  // namespace

std::string bmpReader(const std::uint8_t* data, std::size_t size, const std::string& scratch) {
    CheckingSink fromMemory, fromFile;
    const auto memoryResult = murivex::streamPlainBmp(data, size, fromMemory);
    const std::string path = scratch + "/picture.bmp";
    if (!writeBytes(path, data, size)) return "cannot write the scratch file";
    const auto fileResult = murivex::streamPlainBmp(path, fromFile);
    for (const CheckingSink* sink : {&fromMemory, &fromFile})
        if (!sink->broken_.empty()) return sink->broken_;
    if (memoryResult != fileResult) return "memory and file readers disagree";
    if (memoryResult == murivex::BmpStreamResult::Done) {
        if (!fromMemory.ok_ || !fromFile.ok_) return "taken, but the sink was told it failed";
        if (fromMemory.sum_ != fromFile.sum_ || fromMemory.width_ != fromFile.width_ ||
            fromMemory.height_ != fromFile.height_)
            return "memory and file readers gave different pictures";
    } else if (fromMemory.begun_ || fromFile.begun_) {
        return "not taken, but the sink saw rows";
    }
    return {};
}

namespace {

// Checks the reports' order and, given the bitmap's descriptor, keeps the bytes of every
// row reported as they were when it was reported: each must already be what it ends as
// (the program reads it then). Only the JPEG decoder's threads write rows out of order,
// and it is fuzzed up to 4 megapixels, so the copy stays within 12 MB; the other decoders,
// whose pictures reach gigabytes, are checked without it.
class CheckingReporter : public murivex::decoder::Reporter {
  public:
    explicit CheckingReporter(int bitmapFd = -1) : bitmapFd_(bitmapFd) {}

    void begin(std::uint32_t w, std::uint32_t h) override {
        if (begun) broken = "begin() twice";
        begun = true;
        width = w;
        height = h;
        std::uint8_t header[54] = {};
        if (bitmapFd_ >= 0 && ::pread(bitmapFd_, header, sizeof header, 0) == sizeof header) {
            const unsigned bits = header[28] | header[29] << 8;
            pixelOffset_ =
                header[10] | header[11] << 8 | header[12] << 16 | std::uint32_t(header[13]) << 24;
            rowSize_ = (std::uint64_t(w) * bits + 31) / 32 * 4;
        }
    }
    void rows(std::uint32_t n) override {
        if (!begun) broken = "rows before begin()";
        if (n <= done || n > height) broken = "row counts that do not grow up to the height";
        if (rowSize_ > 0 && n > done && n <= height) {
            // Rows done..n are one range of the bottom-up file.
            std::string bytes(std::size_t(n - done) * rowSize_, '\0');
            const std::uint64_t at = pixelOffset_ + std::uint64_t(height - n) * rowSize_;
            if (::pread(bitmapFd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
                static_cast<ssize_t>(bytes.size()))
                broken = "rows reported past the end of the bitmap";
            seen_.emplace_back(at, std::move(bytes));
        }
        done = n;
    }
    // Whether the rows reported were, when reported, what the finished bitmap holds.
    bool rowsWereFinished(const std::string& bitmap) const {
        for (const auto& [at, bytes] : seen_)
            if (bitmap.size() < at + bytes.size() || bitmap.compare(at, bytes.size(), bytes) != 0)
                return false;
        return true;
    }

    bool begun = false;
    std::uint32_t width = 0, height = 0, done = 0;
    std::string broken;

  private:
    int bitmapFd_;
    std::uint64_t pixelOffset_ = 0, rowSize_ = 0;
    // The rows of each report as they were then, at their offset in the file.
    std::vector<std::pair<std::uint64_t, std::string>> seen_;
};

}  // namespace

namespace {

// How one decoding ended: the error it threw ("" for none) and, for a JPEG picture, the
// bitmap it wrote.
struct Decoded {
    std::string error;
    std::string bitmap;
    std::string broken;  // what the reporter saw go wrong, or a failure of the check
    CheckingReporter reporter;
};

Decoded decodeOnce(int pictureFd, const std::string& out,
                   const murivex::decoder::Settings& settings) {
    namespace d = murivex::decoder;
    Decoded result;
    if (::lseek(pictureFd, 0, SEEK_SET) != 0) {
        result.broken = "cannot rewind the picture";
        return result;
    }
    const int bitmap = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (bitmap < 0) {
        result.broken = "cannot open the scratch bitmap";
        return result;
    }
    if (settings.jpegOnly) result.reporter = CheckingReporter(bitmap);
    try {
        d::decodePicture(pictureFd, bitmap, settings, result.reporter);
    } catch (const d::DecodeError& e) {
        static const std::string kinds[] = {d::kErrorText,     d::kErrorCreate,
                                            d::kErrorDamaged,  d::kErrorUnsupported,
                                            d::kErrorTooLarge, d::kErrorMemory};
        if (std::find(std::begin(kinds), std::end(kinds), e.kind) == std::end(kinds))
            result.broken = "an unknown error kind: " + e.kind;
        else if (e.kind == d::kErrorCreate)
            result.broken = "the bitmap could not be written";
        result.error = e.kind + " " + e.text;
    }
    ::close(bitmap);
    if (result.broken.empty()) result.broken = result.reporter.broken;
    if (result.error.empty() && settings.jpegOnly) {
        result.bitmap = readBytes(out);
        if (result.broken.empty() && !result.reporter.rowsWereFinished(result.bitmap))
            result.broken = "rows were reported before they were written";
    }
    return result;
}

}  // namespace

std::string decodeInProcess(const std::string& format, const std::uint8_t* data, std::size_t size,
                            const std::string& scratch) {
    namespace d = murivex::decoder;
    if (format == "jpeg" && declaredPixels(data, size) > kLargestFuzzedJpegPixels) return {};
    const std::string in = scratch + "/picture";
    const std::string out = scratch + "/bitmap";
    if (!writeBytes(in, data, size)) return "cannot write the scratch file";
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } picture{::open(in.c_str(), O_RDONLY | O_CLOEXEC)};
    if (picture.fd < 0) return "cannot open the scratch file";
    d::Settings settings;
    settings.jpegOnly = format == "jpeg";
    settings.reduceColors = size > 0 && (data[size - 1] & 1) != 0;
    // A JPEG of an odd size is shown as taken (its EXIF orientation and ICC profile).
    settings.asTaken = (size & 1) != 0;
    settings.name = in;
    settings.availableMemory = 1ull << 30;
    if (format == "svg") {
        // Drawn to cover a small monitor, as the program draws them to cover the largest
        // one: a drawing that declares a size of gigapixels is no slower than another.
        settings.boxWidth = 64;
        settings.boxHeight = 48;
    }
    std::string why;
    if (!settings.jpegOnly) d::loadFormatLibrary(d::loadedFormatFor(picture.fd), &why);
    const Decoded whole = decodeOnce(picture.fd, out, settings);
    if (!whole.broken.empty()) return whole.broken;
    if (whole.error.empty()) {
        const CheckingReporter& reporter = whole.reporter;
        if (!reporter.begun || reporter.done != reporter.height)
            return "not every row was reported";
        if (std::string bad = checkBitmap(out, reporter.width, reporter.height); !bad.empty())
            return bad;
    }
    // Bands are whole rows of 8 or 16 pixels: a picture of fewer than 16 rows, or one whose
    // header was refused, is decoded the same way whatever the threads.
    const bool canSplit = whole.reporter.begun && whole.reporter.height >= 16;
    if (settings.jpegOnly && canSplit) {
        // Shared out among threads, however small, the picture ends the same way: the same
        // error, or the same bitmap byte for byte, every row reported. Only full colour is
        // shared out, so that is tried too when the input asked for 236 colours.
        for (const bool reduce : {settings.reduceColors, false}) {
            d::Settings one = settings;
            one.reduceColors = reduce;
            const Decoded alone =
                reduce == settings.reduceColors ? whole : decodeOnce(picture.fd, out, one);
            if (!alone.broken.empty()) return alone.broken;
            for (unsigned threads : {2u, 3u, 4u}) {
                d::Settings shared = one;
                shared.threads = threads;
                shared.splitFromPixels = 0;
                const Decoded split = decodeOnce(picture.fd, out, shared);
                const std::string with = " with " + std::to_string(threads) + " threads";
                if (!split.broken.empty()) return split.broken + with;
                if (split.error != alone.error)
                    return "another end" + with + ": \"" + split.error + "\" against \"" +
                           alone.error + "\"";
                if (split.bitmap != alone.bitmap) return "another bitmap" + with;
                if (split.error.empty() && split.reporter.done != split.reporter.height)
                    return "not every row was reported" + with;
            }
            if (!settings.reduceColors) break;
        }
    }
    return {};
}

std::string backgroundXml(const std::uint8_t* data, std::size_t size, const std::string&) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why, again;
    const std::vector<murivex::BackgroundProperty> got =
        murivex::parseBackgroundProperties(text, &why);
    if (murivex::parseBackgroundProperties(text, &again) != got || again != why)
        return "two reads of the same text differ";
    if (!got.empty() && !why.empty()) return "wallpapers and a reason at once: " + why;
    if (size > murivex::kBackgroundXmlLimit && !got.empty()) return "read past the size limit";
    const auto trimmed = [](const std::string& name) {
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        return name.empty() || (!space(name.front()) && !space(name.back()));
    };
    for (const murivex::BackgroundProperty& p : got) {
        if (p.filename.empty()) return "a wallpaper without a picture";
        if (!trimmed(p.filename) || !trimmed(p.filenameDark))
            return "a name with white space at an end";
    }
    std::string timedWhy;
    const std::optional<murivex::TimedBackground> timed =
        murivex::parseTimedBackground(text, &timedWhy);
    if (timed.has_value() == !timedWhy.empty())
        return "a slideshow and a reason at once, or neither";
    if (!timed) return {};
    if (size > murivex::kBackgroundXmlLimit) return "a slideshow read past the size limit";
    for (const murivex::TimedSlide& slide : timed->slides)
        if (!(slide.seconds > 0) || slide.file.empty())
            return "a slide without its time or picture";
    for (const std::time_t now :
         {std::time_t(0), std::time_t(1798761600), std::time_t(4102444800)}) {
        const murivex::TimedPicture shown = murivex::timedPictureAt(*timed, now);
        if (shown.next <= now) return "the next picture is not after now";
        const bool known = std::any_of(timed->slides.begin(), timed->slides.end(),
                                       [&](const murivex::TimedSlide& s) {
                                           return s.file == shown.file || s.to == shown.file;
                                       });
        if (!known) return "a picture the slideshow does not name";
    }
    return {};
}

}  // namespace fuzzcheck
