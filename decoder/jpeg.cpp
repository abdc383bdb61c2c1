// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo, linked: block smoothing and the floating-point IDCT,
// grey pictures as 236 dithered levels, the two-pass quantiser for 8-bit displays.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "decoder/bitmap_writer.h"
#include "decoder/bmp_format.h"
#include "decoder/colour.h"
#include "decoder/decode.h"
#include "decoder/formats.h"
#include "decoder/io.h"
#include "decoder/orientation.h"
#include "decoder/protocol.h"

namespace murivex::decoder {
namespace {

constexpr int kQuantizedColors = 236;
// Rows decoded and written in one go; a strip is kept near this many bytes.
constexpr std::uint64_t kStripBytes = 256 * 1024;
// Working memory of the decoder beyond its whole-picture buffers.
constexpr std::uint64_t kDecoderOverhead = 4 * 1024 * 1024;
// The most memory a conversion may take, whatever the machine has: a few hundred bytes
// of file can declare a progressive picture whose coefficients need gigabytes.
constexpr std::uint64_t kMaxDecoderMemory = std::uint64_t(1) << 30;

// A file with too many scans is refused: every scan walks the coefficient blocks of
// its components, so a small file of many scans would keep the decoder busy for hours.
// Encoders write about ten. The scans allowed are a budget of block visits shared out
// over the picture's blocks, never more than 500 (what libjpeg-turbo's own guard
// allows) and never fewer than 64, far above what any encoder writes: a big picture
// gets fewer scans than a small one, so the worst file costs about the same at any size.
constexpr int kMaxScans = 500;
constexpr int kMinScanLimit = 64;
constexpr std::uint64_t kScanBlockBudget = std::uint64_t(1) << 28;

// Bytes read from the picture in one go.
constexpr std::size_t kInputBuffer = 64 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onErrorExit(j_common_ptr cinfo) {
    // Back to the setjmp in the running decoder step; the conversion's destructor frees
    // the decoder.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

struct ScanGuard {
    jpeg_progress_mgr pub;
    int limit = kMaxScans;
    bool exceeded = false;
};

// The scan limit for a picture of this many coefficient blocks (all components).
int scanLimit(std::uint64_t blocks) {
    const std::uint64_t byBudget = kScanBlockBudget / std::max<std::uint64_t>(blocks, 1);
    return static_cast<int>(std::clamp<std::uint64_t>(byBudget, kMinScanLimit, kMaxScans));
}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* guard = reinterpret_cast<ScanGuard*>(cinfo->progress);
    if (d->input_scan_number > guard->limit) {
        guard->exceeded = true;
        std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
    }
}

// Warnings (damaged entropy data, a file cut short, extra bytes) and trace messages are
// not shown: the decoder repairs what it can and goes on.
void onEmitMessage(j_common_ptr, int) {}
void onOutputMessage(j_common_ptr) {}

// A source that reads the descriptor, as libjpeg's stdio source reads a FILE: a file
// cut short ends in a made-up end-of-image marker, with a warning. The decompressor of a
// part below the first reads at its own offset (pread), leaving the descriptor's alone.
struct FdSource {
    jpeg_source_mgr pub;
    int fd;
    bool started;
    long long offset;  // where the next read starts; -1: at the descriptor's position
    JOCTET buffer[kInputBuffer];
};

void initSource(j_decompress_ptr cinfo) {
    reinterpret_cast<FdSource*>(cinfo->src)->started = true;
}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FdSource*>(cinfo->src);
    const long long n = readUpTo(src->fd, src->buffer, sizeof src->buffer, src->offset);
    if (n <= 0) {
        if (src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
        src->started = false;
        return TRUE;
    }
    if (src->offset >= 0) src->offset += n;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    src->started = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr) {}

enum class Pixels { Bgr, Cmyk, Indexed };

// A decompressor over the picture, with its error manager and its source.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    ScanGuard scans{};
    FdSource source{};
    bool created = false;

    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Rows decoded in one go, in the bottom-up order of the file.
struct Strip {
    std::vector<std::uint8_t> bytes;
    std::vector<JSAMPROW> rows;
    std::vector<std::uint8_t> cmyk;
};

// The rows [first, end) of the picture, decoded on a thread of its own by a decompressor
// that reads the rows above `first` without decoding them into pixels
// (jpeg_skip_scanlines). `decoded` tells how far its rows are written; it and `finished`
// are guarded by the conversion's progress mutex, and `ok` is read once `finished`.
struct Part {
    std::uint32_t first = 0, end = 0;
    Decompressor d;
    Strip strip;
    std::thread thread;
    std::uint32_t decoded = 0;
    bool finished = false;
    bool ok = false;
};

// Skipping a row costs about this share of decoding it (its entropy data is still
// read): measured with libjpeg-turbo 2.1 on photographs, 0.30 to 0.36.
constexpr double kSkipCost = 1.0 / 3;

// Where each part begins when `parts` threads share `height` rows so that each has the
// same work W: part i decodes its rows and skips the s_i above them, so
// s_{i+1} = s_i + (W - kSkipCost * s_i). Boundaries fall on whole iMCU rows (`unit`
// rows); parts left empty by the rounding are dropped. (Bands sized for the program to
// show the rows as they come, ending one after another, measured no faster.)
std::vector<std::uint32_t> partStarts(std::uint32_t height, unsigned parts, std::uint32_t unit) {
    const double keep = 1.0 - kSkipCost;
    double all = 1.0;
    for (unsigned i = 0; i < parts; ++i) all *= keep;
    const double work = height * kSkipCost / (1.0 - all);
    std::vector<std::uint32_t> starts{0};
    double at = 0;
    for (unsigned i = 1; i < parts; ++i) {
        at = at * keep + work;
        const double rounded = std::round(at / unit) * unit;
        if (rounded > starts.back() && rounded < height)
            starts.push_back(static_cast<std::uint32_t>(rounded));
    }
    return starts;
}

// One conversion. Owns every resource, so whatever way the conversion ends the
// destructor releases them.
//
// A large baseline picture is decoded by several threads at once (Settings::threads),
// each over a band of rows (see Part): the bitmap is byte for byte the one a single
// decompressor writes. Should any band fail (a damaged file, a write that fails), the
// first decompressor goes on over every row below its own, as if alone, and so ends
// with the very error, or the very rows, a single one would give.
class Conversion {
  public:
    Conversion(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter)
        : pictureFd_(pictureFd), bitmapFd_(bitmapFd), settings_(settings), reporter_(reporter) {}

    ~Conversion() {
        stop_ = true;
        joinParts();
    }

    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    void run() {
        const off_t start = ::lseek(pictureFd_, 0, SEEK_CUR);
        if (int code = readHeader(main_, -1)) throw jpegError(code);
        checkLimits();
        if (!reserveFile(bitmapFd_, fileSize_)) throw cannotCreate(writeFailure());
        if (start >= 0) planParts(static_cast<std::uint64_t>(start));
        if (int code = decode()) {
            if (main_.scans.exceeded)
                throw DecodeError{kErrorText, "Too many scans in the JPEG file (more than " +
                                                  std::to_string(main_.scans.limit) +
                                                  "): " + settings_.name};
            throw jpegError(code);
        }
        if (writeFailed_) throw cannotCreate(writeFailure_);
    }

  private:
    static DecodeError jpegError(int code) {
        return DecodeError{kErrorText, "JPEG error #" + std::to_string(code)};
    }
    static DecodeError cannotCreate(std::string why) {
        return DecodeError{kErrorCreate, std::move(why)};
    }

    // Steps that call into the decoder. Their frames hold no object with a destructor:
    // the error manager leaves them by longjmp. Each returns 0 or the decoder's message
    // number.

    // Reads the header and sets the decompression up; `offset` < 0 reads the descriptor
    // from where it stands, otherwise from that offset on.
    int readHeader(Decompressor& d, long long offset) {
        jpeg_decompress_struct& cinfo = d.cinfo;
        cinfo.err = jpeg_std_error(&d.err.pub);
        d.err.pub.error_exit = onErrorExit;
        d.err.pub.emit_message = onEmitMessage;
        d.err.pub.output_message = onOutputMessage;
        if (setjmp(d.err.jump)) return d.err.pub.msg_code;

        jpeg_create_decompress(&cinfo);
        d.created = true;
        d.scans.pub.progress_monitor = onProgress;
        cinfo.progress = &d.scans.pub;
        d.source.fd = pictureFd_;
        d.source.started = true;
        d.source.offset = offset;
        d.source.pub.init_source = initSource;
        d.source.pub.fill_input_buffer = fillInputBuffer;
        d.source.pub.skip_input_data = skipInputData;
        d.source.pub.resync_to_restart = jpeg_resync_to_restart;
        d.source.pub.term_source = termSource;
        d.source.pub.bytes_in_buffer = 0;
        d.source.pub.next_input_byte = nullptr;
        cinfo.src = &d.source.pub;
        jpeg_read_header(&cinfo, TRUE);
        std::uint64_t blocks = 0;
        for (int c = 0; c < cinfo.num_components; ++c)
            blocks += std::uint64_t(cinfo.comp_info[c].width_in_blocks) *
                      cinfo.comp_info[c].height_in_blocks;
        d.scans.limit = scanLimit(blocks);

        cinfo.scale_num = 1;
        cinfo.scale_denom = 1;
        cinfo.do_block_smoothing = TRUE;
        cinfo.dct_method = JDCT_FLOAT;
        switch (cinfo.jpeg_color_space) {
            case JCS_GRAYSCALE:
                cinfo.out_color_space = JCS_GRAYSCALE;
                cinfo.quantize_colors = TRUE;
                cinfo.two_pass_quantize = FALSE;
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                // The library turns YCCK into CMYK; RGB is made here.
                cinfo.out_color_space = JCS_CMYK;
                cinfo.quantize_colors = FALSE;
                break;
            default:
                if (settings_.reduceColors) {
                    cinfo.out_color_space = JCS_RGB;
                    cinfo.quantize_colors = TRUE;
                    cinfo.two_pass_quantize = TRUE;
                } else {
                    cinfo.out_color_space = JCS_EXT_BGR;
                    cinfo.quantize_colors = FALSE;
                }
                break;
        }
        if (cinfo.quantize_colors) {
            cinfo.desired_number_of_colors = kQuantizedColors;
            cinfo.dither_mode = JDITHER_FS;
        }
        jpeg_calc_output_dimensions(&cinfo);
        return 0;
    }

    void checkLimits() {
        jpeg_decompress_struct& cinfo = main_.cinfo;
        width_ = cinfo.output_width;
        height_ = cinfo.output_height;
        pixels_ = cinfo.quantize_colors               ? Pixels::Indexed
                  : cinfo.out_color_space == JCS_CMYK ? Pixels::Cmyk
                                                      : Pixels::Bgr;
        bits_ = pixels_ == Pixels::Indexed ? 8 : 24;
        rowSize_ = bmpRowSize(width_, bits_);
        pixelOffset_ = bmpPixelOffset(bits_);
        fileSize_ = bmpFileSize(width_, height_, bits_);
        if (fileSize_ > std::numeric_limits<std::uint32_t>::max()) {
            throw DecodeError{kErrorText, "Picture too large for a bitmap file (" +
                                              std::to_string(width_) + " x " +
                                              std::to_string(height_) + "): " + settings_.name};
        }
        // The limit every decoder has (a few hundred bytes of file can declare a picture of
        // gigapixels that the decoder fills in from nothing).
        checkPictureSize(width_, height_);

        stripRows_ =
            static_cast<unsigned>(std::clamp<std::uint64_t>(kStripBytes / rowSize_, 1, height_));

        // What the decoder keeps of the whole picture: every coefficient of a file with
        // several scans, every output pixel for the two-pass quantiser.
        need_ = decompressorMemory();
        if (jpeg_has_multiple_scans(&cinfo)) {
            for (int ci = 0; ci < cinfo.num_components; ++ci) {
                const jpeg_component_info& comp = cinfo.comp_info[ci];
                auto roundUp = [](std::uint64_t v, std::uint64_t m) { return (v + m - 1) / m * m; };
                need_ += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                         roundUp(comp.height_in_blocks, comp.v_samp_factor) * DCTSIZE2 *
                         sizeof(JCOEF);
            }
        }
        if (cinfo.quantize_colors && cinfo.two_pass_quantize && cinfo.out_color_components == 3) {
            need_ += std::uint64_t(width_) * height_ * 3;
        }
        available_ = std::min(settings_.availableMemory, kMaxDecoderMemory);
        if (need_ > available_) {
            throw DecodeError{kErrorText, "Not enough memory to convert " + std::to_string(width_) +
                                              " x " + std::to_string(height_) +
                                              " picture: " + settings_.name};
        }
        // The decoder's own guard: it fails with an error instead of growing further.
        cinfo.mem->max_memory_to_use = static_cast<long>(available_);
        makeStrip(mainStrip_);
    }

    // What one decompressor of a single-scan picture takes: its working memory and a strip.
    std::uint64_t decompressorMemory() const {
        return kDecoderOverhead + rowSize_ * stripRows_ + 16ull * width_;
    }

    void makeStrip(Strip& strip) const {
        strip.bytes.assign(rowSize_ * stripRows_, 0);
        strip.rows.resize(stripRows_);
        if (pixels_ == Pixels::Cmyk) strip.cmyk.resize(std::size_t(width_) * 4);
    }

    // The parts below the first, for a picture worth the threads: one scan (a file of
    // several keeps all its coefficients, and block smoothing reads across the bands),
    // full colour, and memory for a decompressor more per part. `start` is where the
    // picture begins in its file.
    void planParts(std::uint64_t start) {
        jpeg_decompress_struct& cinfo = main_.cinfo;
        if (settings_.threads < 2 || pixels_ != Pixels::Bgr || jpeg_has_multiple_scans(&cinfo) ||
            std::uint64_t(width_) * height_ < settings_.splitFromPixels)
            return;
        unsigned threads = settings_.threads;
        while (threads > 1 && need_ + (threads - 1) * decompressorMemory() > available_) --threads;
        const auto unit = static_cast<std::uint32_t>(cinfo.max_v_samp_factor * DCTSIZE);
        const std::vector<std::uint32_t> starts = partStarts(height_, threads, unit);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            auto part = std::make_unique<Part>();
            part->first = starts[i];
            part->end = i + 1 < starts.size() ? starts[i + 1] : height_;
            makeStrip(part->strip);
            parts_.push_back(std::move(part));
        }
        for (auto& part : parts_) {
            Part* p = part.get();
            try {
                p->decoded = p->first;
                p->thread = std::thread([this, p, start] {
                    p->ok = decodePart(*p, start);
                    {
                        std::lock_guard lock(progressMutex_);
                        p->finished = true;
                    }
                    progress_.notify_one();
                });
            } catch (const std::system_error&) {
                // No thread: this part is left to the first decompressor.
                p->ok = false;
                p->finished = true;
            }
        }
    }

    bool decodePart(Part& part, std::uint64_t start) {
        bool writeFailed = false;
        const int code = decodePartRows(part, start, writeFailed);
        return code == 0 && !writeFailed && !stop_;
    }

    int decodePartRows(Part& part, std::uint64_t start, bool& writeFailed) {
        Decompressor& d = part.d;
        if (int code = readHeader(d, static_cast<long long>(start))) return code;
        if (setjmp(d.err.jump)) return d.err.pub.msg_code ? d.err.pub.msg_code : -1;
        d.cinfo.mem->max_memory_to_use = static_cast<long>(available_);
        jpeg_start_decompress(&d.cinfo);
        if (d.cinfo.output_width != width_ || d.cinfo.output_height != height_) return -1;
        if (jpeg_skip_scanlines(&d.cinfo, part.first) != part.first) return -1;
        while (d.cinfo.output_scanline < part.end) {
            if (stop_) return -1;
            if (!decodeStrip(d, part.strip, part.end)) {
                writeFailed = true;
                return 0;
            }
            {
                std::lock_guard lock(progressMutex_);
                part.decoded = d.cinfo.output_scanline;
            }
            progress_.notify_one();
        }
        // The last part reads the file to its end, as a single decompressor would.
        if (part.end == height_) jpeg_finish_decompress(&d.cinfo);
        return 0;
    }

    // Reports the parts' rows as they are written, in order, up to the first part that
    // fails; whether every part decoded its rows.
    bool reportParts() {
        for (auto& part : parts_) {
            for (;;) {
                std::unique_lock lock(progressMutex_);
                progress_.wait(lock, [&] { return part->finished || part->decoded > reported_; });
                const std::uint32_t decoded = part->decoded;
                const bool finished = part->finished;
                lock.unlock();
                if (decoded > reported_) report(decoded);
                if (finished) break;
            }
            if (!part->ok) return false;
        }
        return true;
    }

    void joinParts() {
        for (auto& part : parts_)
            if (part->thread.joinable()) part->thread.join();
    }

    void report(std::uint32_t rows) {
        reported_ = rows;
        reporter_.rows(rows);
    }

    int decode() {
        jpeg_decompress_struct& cinfo = main_.cinfo;
        if (setjmp(main_.err.jump)) return main_.err.pub.msg_code;

        jpeg_start_decompress(&cinfo);
        if (!writeHeader()) {
            writeFailed_ = true;
            writeFailure_ = writeFailure();
            return 0;
        }
        reporter_.begin(width_, height_);
        const std::uint32_t ownEnd = parts_.empty() ? height_ : parts_.front()->first;
        if (!decodeRowsTo(ownEnd)) return 0;
        if (!parts_.empty()) {
            if (reportParts()) {
                jpeg_abort_decompress(&cinfo);
                return 0;
            }
            // A part failed: the rows below are decoded here, as if there were no parts
            // (those reported already are written again, the same).
            stop_ = true;
            joinParts();
            if (!decodeRowsTo(height_)) return 0;
        }
        jpeg_finish_decompress(&cinfo);
        return 0;
    }

    // Decodes the first decompressor's rows up to `end`, reporting each strip; false when
    // a write failed.
    bool decodeRowsTo(std::uint32_t end) {
        while (main_.cinfo.output_scanline < end) {
            if (!decodeStrip(main_, mainStrip_, end)) {
                writeFailed_ = true;
                writeFailure_ = writeFailure();
                return false;
            }
            if (main_.cinfo.output_scanline > reported_) report(main_.cinfo.output_scanline);
        }
        return true;
    }

    bool writeHeader() {
        const jpeg_decompress_struct& cinfo = main_.cinfo;
        std::uint8_t header[bmpPixelOffset(8)] = {};
        header[0] = 'B';
        header[1] = 'M';
        putLe32(header + 2, static_cast<std::uint32_t>(fileSize_));
        putLe32(header + 10, static_cast<std::uint32_t>(pixelOffset_));
        putLe32(header + 14, 40);
        putLe32(header + 18, width_);
        putLe32(header + 22, height_);
        putLe16(header + 26, 1);
        putLe16(header + 28, bits_);
        putLe32(header + 30, 0);
        putLe32(header + 34, static_cast<std::uint32_t>(rowSize_ * height_));
        putLe32(header + 46, bits_ == 8 ? 256 : 0);
        if (bits_ == 8) {
            const bool grey = cinfo.out_color_components == 1;
            std::uint8_t* table = header + kBmpHeadersSize;
            for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
                table[4 * i + 0] = cinfo.colormap[grey ? 0 : 2][i];
                table[4 * i + 1] = cinfo.colormap[grey ? 0 : 1][i];
                table[4 * i + 2] = cinfo.colormap[0][i];
            }
        }
        return pwriteAll(bitmapFd_, header, pixelOffset_, 0);
    }

    // Decodes the next rows (up to `end`) into the strip, last row first so that the
    // strip matches the bottom-up order of the file, and writes them at their place.
    bool decodeStrip(Decompressor& d, Strip& strip, std::uint32_t end) {
        jpeg_decompress_struct& cinfo = d.cinfo;
        const std::uint32_t first = cinfo.output_scanline;
        const unsigned count = std::min<std::uint32_t>(stripRows_, end - first);
        for (unsigned i = 0; i < count; ++i)
            strip.rows[i] = strip.bytes.data() + std::size_t(count - 1 - i) * rowSize_;

        if (pixels_ == Pixels::Cmyk) {
            for (unsigned i = 0; i < count; ++i) {
                JSAMPROW row = strip.cmyk.data();
                if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) ERREXIT(&cinfo, JERR_INPUT_EOF);
                cmykToBgr(strip.cmyk.data(), strip.rows[i]);
            }
        } else {
            unsigned done = 0;
            while (done < count) {
                // The source never suspends: every call makes progress.
                const unsigned n = jpeg_read_scanlines(&cinfo, &strip.rows[done], count - done);
                if (n == 0) ERREXIT(&cinfo, JERR_INPUT_EOF);
                done += n;
            }
        }

        const std::uint64_t fileRow = height_ - first - count;
        return pwriteAll(bitmapFd_, strip.bytes.data(), rowSize_ * count,
                         pixelOffset_ + fileRow * rowSize_);
    }

    // Adobe CMYK is stored inverted: a sample is 255 minus the ink, so the colour is
    // sample * K / 255.
    void cmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr) const {
        for (std::uint32_t x = 0; x < width_; ++x, cmyk += 4, bgr += 3) {
            const unsigned k = cmyk[3];
            bgr[0] = static_cast<std::uint8_t>((2 * cmyk[2] * k + 255) / 510);
            bgr[1] = static_cast<std::uint8_t>((2 * cmyk[1] * k + 255) / 510);
            bgr[2] = static_cast<std::uint8_t>((2 * cmyk[0] * k + 255) / 510);
        }
    }

    const int pictureFd_;
    const int bitmapFd_;
    const Settings& settings_;
    Reporter& reporter_;

    bool writeFailed_ = false;
    std::string writeFailure_;  // why, as writeFailure() said it then
    std::atomic<bool> stop_{false};
    std::mutex progressMutex_;
    std::condition_variable progress_;
    std::uint32_t reported_ = 0;

    Decompressor main_;
    Strip mainStrip_;
    std::vector<std::unique_ptr<Part>> parts_;

    Pixels pixels_ = Pixels::Bgr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    unsigned bits_ = 24;
    std::uint64_t rowSize_ = 0;
    std::uint64_t pixelOffset_ = 0;
    std::uint64_t fileSize_ = 0;
    std::uint64_t need_ = 0;
    std::uint64_t available_ = 0;
    unsigned stripRows_ = 1;
};

// What the segments before the first scan say of the photo as it was taken: the
// orientation of the first EXIF segment (APP1), the colour profile of the ICC segments
// (APP2, numbered parts of at most 64 KiB; a profile with a part missing is none).
struct AsTaken {
    int orientation = 1;
    std::vector<std::uint8_t> icc;
};

AsTaken readAsTaken(int fd) {
    AsTaken taken;
    std::uint8_t h[4];
    if (::pread(fd, h, 2, 0) != 2 || h[0] != 0xFF || h[1] != 0xD8) return taken;
    bool exifSeen = false;
    std::vector<std::vector<std::uint8_t>> iccParts;
    off_t at = 2;
    // Encoders write a handful of segments before the frame; a file of thousands of tiny
    // ones is not worth the reads.
    for (int segment = 0; segment < 256; ++segment) {
        if (::pread(fd, h, 4, at) != 4 || h[0] != 0xFF) break;
        if (h[1] == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        if (h[1] == 0xDA || h[1] == JPEG_EOI) break;  // the first scan, or the end
        const unsigned length = unsigned(h[2]) << 8 | h[3];
        if (length < 2) break;
        const bool exif = h[1] == JPEG_APP0 + 1 && !exifSeen;
        const bool icc = h[1] == JPEG_APP0 + 2;
        if ((exif || icc) && length >= 16) {
            std::vector<std::uint8_t> body(length - 2);
            if (readUpTo(fd, body.data(), body.size(), at + 4) != (long long)body.size()) break;
            if (exif && std::memcmp(body.data(), "Exif\0\0", 6) == 0) {
                exifSeen = true;
                taken.orientation = exifOrientation(body.data(), body.size());
            } else if (icc && std::memcmp(body.data(), "ICC_PROFILE\0", 12) == 0) {
                const unsigned part = body[12], parts = body[13];
                if (iccParts.empty()) iccParts.resize(parts);
                if (part >= 1 && part <= iccParts.size() && parts == iccParts.size())
                    iccParts[part - 1].assign(body.begin() + 14, body.end());
            }
        }
        at += 2 + off_t(length);
    }
    for (const auto& part : iccParts) {
        if (part.empty()) {
            taken.icc.clear();
            break;
        }
        taken.icc.insert(taken.icc.end(), part.begin(), part.end());
    }
    return taken;
}

// A CMYK picture's own samples, for a conversion other than the one the bitmap of the
// JPEG rules has (Conversion::cmykToBgr): through the picture's CMYK profile, or for the
// samples of writers other than Adobe's, which are the ink itself. One decompressor,
// reading at its own offset (pread); its steps hold no object with a destructor, as the
// error manager leaves them by longjmp.
class CmykSamples {
  public:
    CmykSamples(int fd, long long offset) {
        jpeg_decompress_struct& cinfo = d_.cinfo;
        d_.source.fd = fd;
        d_.source.offset = offset;
        cmyk_ = readHeader() == 0 &&
                (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
    }
    CmykSamples(const CmykSamples&) = delete;
    CmykSamples& operator=(const CmykSamples&) = delete;

    bool cmyk() const { return cmyk_; }
    // Stored as 255 minus the ink: Adobe's writers, told by their APP14 segment.
    bool inverted() const { return d_.cinfo.saw_Adobe_marker; }
    std::uint32_t width() const { return d_.cinfo.image_width; }
    std::uint32_t height() const { return d_.cinfo.image_height; }

    // The picture, w x h pixels (as the conversion already made of it), as R, G, B, A rows
    // top first. Throws DecodeError.
    std::vector<std::uint8_t> toRgba(const CmykToSrgb& colours, std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        if (int code = decode(colours, rgba.data(), row.data(), w, h)) {
            if (d_.scans.exceeded) throw DecodeError{kErrorText, "Too many scans in the JPEG file"};
            throw DecodeError{kErrorText, "JPEG error #" + std::to_string(code)};
        }
        return rgba;
    }

  private:
    int readHeader() {
        jpeg_decompress_struct& cinfo = d_.cinfo;
        cinfo.err = jpeg_std_error(&d_.err.pub);
        d_.err.pub.error_exit = onErrorExit;
        d_.err.pub.emit_message = onEmitMessage;
        d_.err.pub.output_message = onOutputMessage;
        if (setjmp(d_.err.jump)) return d_.err.pub.msg_code;
        jpeg_create_decompress(&cinfo);
        d_.created = true;
        d_.scans.pub.progress_monitor = onProgress;
        cinfo.progress = &d_.scans.pub;
        d_.source.started = true;
        d_.source.pub.init_source = initSource;
        d_.source.pub.fill_input_buffer = fillInputBuffer;
        d_.source.pub.skip_input_data = skipInputData;
        d_.source.pub.resync_to_restart = jpeg_resync_to_restart;
        d_.source.pub.term_source = termSource;
        cinfo.src = &d_.source.pub;
        jpeg_read_header(&cinfo, TRUE);
        return 0;
    }

    int decode(const CmykToSrgb& colours, std::uint8_t* rgba, std::uint8_t* row, std::uint32_t w,
               std::uint32_t h) {
        jpeg_decompress_struct& cinfo = d_.cinfo;
        if (setjmp(d_.err.jump)) return d_.err.pub.msg_code;
        std::uint64_t blocks = 0;
        for (int c = 0; c < cinfo.num_components; ++c)
            blocks += std::uint64_t(cinfo.comp_info[c].width_in_blocks) *
                      cinfo.comp_info[c].height_in_blocks;
        d_.scans.limit = scanLimit(blocks);
        cinfo.out_color_space = JCS_CMYK;
        cinfo.do_block_smoothing = TRUE;
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_width != w || cinfo.output_height != h || cinfo.output_components != 4)
            ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
        for (std::uint32_t y = 0; y < h; ++y) {
            JSAMPROW r = row;
            if (jpeg_read_scanlines(&cinfo, &r, 1) != 1) ERREXIT(&cinfo, JERR_INPUT_EOF);
            colours.apply(row, rgba + std::size_t(y) * w * 4, w);
        }
        jpeg_abort_decompress(&cinfo);
        return 0;
    }

    Decompressor d_;
    bool cmyk_ = false;
};

// Says nothing: the rows of the bitmap as stored are not the picture's.
class Unheard : public Reporter {
  public:
    void begin(std::uint32_t, std::uint32_t) override {}
    void rows(std::uint32_t) override {}
};

// The bitmap the JPEG decoder wrote at fd (24-bit, or 8-bit with its colour table), as
// R, G, B, A rows top first.
std::vector<std::uint8_t> readBack(int fd, std::uint32_t& w, std::uint32_t& h) {
    // The headers, and the colour table only where there is one: a small 24-bit bitmap
    // is shorter than a table.
    std::uint8_t header[bmpPixelOffset(8)] = {};
    if (readUpTo(fd, header, kBmpHeadersSize, 0) != (long long)kBmpHeadersSize)
        throw DecodeError{kErrorCreate, {}};
    if (header[28] == 8 &&
        readUpTo(fd, header + kBmpHeadersSize, sizeof header - kBmpHeadersSize, kBmpHeadersSize) !=
            (long long)(sizeof header - kBmpHeadersSize))
        throw DecodeError{kErrorCreate, {}};
    auto le32 = [&](int at) {
        return std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8 |
               std::uint32_t(header[at + 2]) << 16 | std::uint32_t(header[at + 3]) << 24;
    };
    w = le32(18);
    h = le32(22);
    const unsigned bits = header[28];
    const std::uint64_t rowSize = bmpRowSize(w, bits), offset = le32(10);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    std::vector<std::uint8_t> row(rowSize);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint64_t at = offset + std::uint64_t(h - 1 - y) * rowSize;
        if (readUpTo(fd, row.data(), row.size(), (long long)at) != (long long)row.size())
            throw DecodeError{kErrorCreate, {}};
        std::uint8_t* out = rgba.data() + std::size_t(y) * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, out += 4) {
            const std::uint8_t* bgr =
                bits == 8 ? header + kBmpHeadersSize + 4 * row[x] : row.data() + 3 * x;
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            out[3] = 0xFF;
        }
    }
    return rgba;
}

// Turns the picture's colours into sRGB on up to settings.threads threads, each over a
// band of pixels, from the size the decoder shares out among them on: lcms2's conversion
// is over each pixel alone and may run on several threads at once, so the colours are
// the same as on one (a third of a 6000x4000 photo's time on one).
void toSrgbShared(const ToSrgb& toSrgb, std::uint8_t* rgba, std::uint64_t pixels,
                  const Settings& settings) {
    if (!toSrgb || pixels == 0) return;
    const unsigned threads =
        pixels >= settings.splitFromPixels && pixels > 1
            ? static_cast<unsigned>(std::min<std::uint64_t>(std::max(settings.threads, 1u), pixels))
            : 1;
    const std::uint64_t each = (pixels + threads - 1) / threads;
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (unsigned i = 1; i < threads; ++i) {
        const std::uint64_t first = i * each;
        if (first >= pixels) break;
        std::uint8_t* band = rgba + first * 4;
        const std::size_t n = static_cast<std::size_t>(std::min(each, pixels - first));
        try {
            helpers.emplace_back([&toSrgb, band, n] { toSrgb.apply(band, n); });
        } catch (const std::system_error&) {
            toSrgb.apply(band, n);  // no thread: done here
        }
    }
    toSrgb.apply(rgba, static_cast<std::size_t>(std::min(each, pixels)));
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

void decodeJpeg(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter) {
    const AsTaken taken = settings.asTaken ? readAsTaken(pictureFd) : AsTaken{};
    const ToSrgb toSrgb(taken.icc.data(), taken.icc.size());
    // A CMYK picture is converted again from its samples where the JPEG rules' conversion
    // is not its own: one with a CMYK profile, or one not written by Adobe's rule.
    const off_t start = ::lseek(pictureFd, 0, SEEK_CUR);
    std::unique_ptr<CmykSamples> cmyk;
    if (settings.asTaken && start >= 0) {
        cmyk = std::make_unique<CmykSamples>(pictureFd, static_cast<long long>(start));
        if (!cmyk->cmyk() || (cmyk->inverted() &&
                              profileData(taken.icc.data(), taken.icc.size()) != ProfileData::Cmyk))
            cmyk.reset();
    }
    if (taken.orientation == 1 && !toSrgb && !cmyk)
        return Conversion(pictureFd, bitmapFd, settings, reporter).run();
    // As it was taken: the bitmap the JPEG decoder writes by its rules (every limit and
    // damage judged as without), read back whole (4 bytes a pixel), its colours turned
    // into sRGB, written again upright, 24-bit.
    Unheard unheard;
    Conversion(pictureFd, bitmapFd, settings, unheard).run();
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    if (cmyk) {
        w = cmyk->width();
        h = cmyk->height();
        rgba = cmyk->toRgba(CmykToSrgb(taken.icc.data(), taken.icc.size(), cmyk->inverted()), w, h);
    } else {
        rgba = readBack(bitmapFd, w, h);
        toSrgbShared(toSrgb, rgba.data(), std::uint64_t(w) * h, settings);
    }
    writeUpright(bitmapFd, reporter, rgba.data(), w, h, std::size_t(w) * 4, taken.orientation,
                 true);
}

unsigned decodeThreads(unsigned most) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp<unsigned>(static_cast<unsigned>(CPU_COUNT(&set)), 1, std::max(most, 1u));
}

std::uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") return value * 1024;
    }
    return std::numeric_limits<std::uint64_t>::max();
}

}  // namespace murivex::decoder
