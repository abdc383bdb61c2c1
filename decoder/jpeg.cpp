// SPDX-License-Identifier: MIT
// The JPEG converter: libjpeg-turbo with block smoothing and the floating-point IDCT,
// grey pictures as 236 dithered levels, the two-pass quantiser for 8-bit displays.
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "decoder/decode.h"
#include "decoder/io.h"
#include "decoder/protocol.h"
#include "platform/bitmap/bmp_format.h"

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
// cut short ends in a made-up end-of-image marker, with a warning.
struct FdSource {
    jpeg_source_mgr pub;
    int fd;
    bool started;
    JOCTET buffer[kInputBuffer];
};

void initSource(j_decompress_ptr cinfo) {
    reinterpret_cast<FdSource*>(cinfo->src)->started = true;
}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FdSource*>(cinfo->src);
    const long long n = readUpTo(src->fd, src->buffer, sizeof src->buffer);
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

// One conversion. Owns every resource, so whatever way the conversion ends the
// destructor releases them.
class Conversion {
  public:
    Conversion(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter)
        : pictureFd_(pictureFd), bitmapFd_(bitmapFd), settings_(settings), reporter_(reporter) {}

    ~Conversion() {
        if (decoderCreated_) jpeg_destroy_decompress(&cinfo_);
    }

    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    void run() {
        if (int code = readHeader()) throw jpegError(code);
        checkLimits();
        if (!reserveFile(bitmapFd_, fileSize_)) throw cannotCreate();
        if (int code = decode()) {
            if (scans_.exceeded)
                throw DecodeError{kErrorText, "Too many scans in the JPEG file (more than " +
                                                  std::to_string(scans_.limit) +
                                                  "): " + settings_.name};
            throw jpegError(code);
        }
        if (writeFailed_) throw cannotCreate();
    }

  private:
    static DecodeError jpegError(int code) {
        return DecodeError{kErrorText, "JPEG error #" + std::to_string(code)};
    }
    static DecodeError cannotCreate() { return DecodeError{kErrorCreate, {}}; }

    // Steps that call into the decoder. Their frames hold no object with a destructor:
    // the error manager leaves them by longjmp. Each returns 0 or the decoder's message
    // number.

    int readHeader() {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = onErrorExit;
        err_.pub.emit_message = onEmitMessage;
        err_.pub.output_message = onOutputMessage;
        if (setjmp(err_.jump)) return err_.pub.msg_code;

        jpeg_create_decompress(&cinfo_);
        decoderCreated_ = true;
        scans_.pub.progress_monitor = onProgress;
        cinfo_.progress = &scans_.pub;
        source_.fd = pictureFd_;
        source_.started = true;
        source_.pub.init_source = initSource;
        source_.pub.fill_input_buffer = fillInputBuffer;
        source_.pub.skip_input_data = skipInputData;
        source_.pub.resync_to_restart = jpeg_resync_to_restart;
        source_.pub.term_source = termSource;
        source_.pub.bytes_in_buffer = 0;
        source_.pub.next_input_byte = nullptr;
        cinfo_.src = &source_.pub;
        jpeg_read_header(&cinfo_, TRUE);
        std::uint64_t blocks = 0;
        for (int c = 0; c < cinfo_.num_components; ++c)
            blocks += std::uint64_t(cinfo_.comp_info[c].width_in_blocks) *
                      cinfo_.comp_info[c].height_in_blocks;
        scans_.limit = scanLimit(blocks);

        cinfo_.scale_num = 1;
        cinfo_.scale_denom = 1;
        cinfo_.do_block_smoothing = TRUE;
        cinfo_.dct_method = JDCT_FLOAT;
        switch (cinfo_.jpeg_color_space) {
            case JCS_GRAYSCALE:
                cinfo_.out_color_space = JCS_GRAYSCALE;
                cinfo_.quantize_colors = TRUE;
                cinfo_.two_pass_quantize = FALSE;
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                // The library turns YCCK into CMYK; RGB is made here.
                cinfo_.out_color_space = JCS_CMYK;
                cinfo_.quantize_colors = FALSE;
                break;
            default:
                if (settings_.reduceColors) {
                    cinfo_.out_color_space = JCS_RGB;
                    cinfo_.quantize_colors = TRUE;
                    cinfo_.two_pass_quantize = TRUE;
                } else {
                    cinfo_.out_color_space = JCS_EXT_BGR;
                    cinfo_.quantize_colors = FALSE;
                }
                break;
        }
        if (cinfo_.quantize_colors) {
            cinfo_.desired_number_of_colors = kQuantizedColors;
            cinfo_.dither_mode = JDITHER_FS;
        }
        jpeg_calc_output_dimensions(&cinfo_);
        return 0;
    }

    void checkLimits() {
        width_ = cinfo_.output_width;
        height_ = cinfo_.output_height;
        pixels_ = cinfo_.quantize_colors               ? Pixels::Indexed
                  : cinfo_.out_color_space == JCS_CMYK ? Pixels::Cmyk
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

        stripRows_ =
            static_cast<unsigned>(std::clamp<std::uint64_t>(kStripBytes / rowSize_, 1, height_));

        // What the decoder keeps of the whole picture: every coefficient of a file with
        // several scans, every output pixel for the two-pass quantiser.
        std::uint64_t need = kDecoderOverhead + rowSize_ * stripRows_ + 16ull * width_;
        if (jpeg_has_multiple_scans(&cinfo_)) {
            for (int ci = 0; ci < cinfo_.num_components; ++ci) {
                const jpeg_component_info& comp = cinfo_.comp_info[ci];
                auto roundUp = [](std::uint64_t v, std::uint64_t m) { return (v + m - 1) / m * m; };
                need += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                        roundUp(comp.height_in_blocks, comp.v_samp_factor) * DCTSIZE2 *
                        sizeof(JCOEF);
            }
        }
        if (cinfo_.quantize_colors && cinfo_.two_pass_quantize &&
            cinfo_.out_color_components == 3) {
            need += std::uint64_t(width_) * height_ * 3;
        }
        const std::uint64_t available = std::min(settings_.availableMemory, kMaxDecoderMemory);
        if (need > available) {
            throw DecodeError{kErrorText, "Not enough memory to convert " + std::to_string(width_) +
                                              " x " + std::to_string(height_) +
                                              " picture: " + settings_.name};
        }
        // The decoder's own guard: it fails with an error instead of growing further.
        cinfo_.mem->max_memory_to_use = static_cast<long>(available);

        strip_.assign(rowSize_ * stripRows_, 0);
        rowPointers_.resize(stripRows_);
        if (pixels_ == Pixels::Cmyk) cmykRow_.resize(std::size_t(width_) * 4);
    }

    int decode() {
        if (setjmp(err_.jump)) return err_.pub.msg_code;

        jpeg_start_decompress(&cinfo_);
        if (!writeHeader()) {
            writeFailed_ = true;
            return 0;
        }
        reporter_.begin(width_, height_);
        while (cinfo_.output_scanline < height_) {
            if (!decodeStrip()) {
                writeFailed_ = true;
                return 0;
            }
            reporter_.rows(cinfo_.output_scanline);
        }
        jpeg_finish_decompress(&cinfo_);
        return 0;
    }

    bool writeHeader() {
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
            const bool grey = cinfo_.out_color_components == 1;
            std::uint8_t* table = header + kBmpHeadersSize;
            for (int i = 0; i < cinfo_.actual_number_of_colors; ++i) {
                table[4 * i + 0] = cinfo_.colormap[grey ? 0 : 2][i];
                table[4 * i + 1] = cinfo_.colormap[grey ? 0 : 1][i];
                table[4 * i + 2] = cinfo_.colormap[0][i];
            }
        }
        return pwriteAll(bitmapFd_, header, pixelOffset_, 0);
    }

    // Decodes the next rows into the strip, last row first so that the strip matches the
    // bottom-up order of the file, and writes them at their place.
    bool decodeStrip() {
        const std::uint32_t first = cinfo_.output_scanline;
        const unsigned count = std::min<std::uint32_t>(stripRows_, height_ - first);
        for (unsigned i = 0; i < count; ++i) rowPointers_[i] = slot(count, i);

        if (pixels_ == Pixels::Cmyk) {
            for (unsigned i = 0; i < count; ++i) {
                JSAMPROW row = cmykRow_.data();
                if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) ERREXIT(&cinfo_, JERR_INPUT_EOF);
                cmykToBgr(cmykRow_.data(), rowPointers_[i]);
            }
        } else {
            unsigned done = 0;
            while (done < count) {
                // The source never suspends: every call makes progress.
                const unsigned n = jpeg_read_scanlines(&cinfo_, &rowPointers_[done], count - done);
                if (n == 0) ERREXIT(&cinfo_, JERR_INPUT_EOF);
                done += n;
            }
        }

        const std::uint64_t fileRow = height_ - first - count;
        return pwriteAll(bitmapFd_, strip_.data(), rowSize_ * count,
                         pixelOffset_ + fileRow * rowSize_);
    }

    JSAMPROW slot(unsigned count, unsigned i) {
        return strip_.data() + std::size_t(count - 1 - i) * rowSize_;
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

    jpeg_decompress_struct cinfo_{};
    ErrorManager err_{};
    ScanGuard scans_{};
    FdSource source_{};
    bool decoderCreated_ = false;

    Pixels pixels_ = Pixels::Bgr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    unsigned bits_ = 24;
    std::uint64_t rowSize_ = 0;
    std::uint64_t pixelOffset_ = 0;
    std::uint64_t fileSize_ = 0;
    unsigned stripRows_ = 1;
    std::vector<std::uint8_t> strip_;
    std::vector<JSAMPROW> rowPointers_;
    std::vector<std::uint8_t> cmykRow_;
};

}  // namespace

void decodeJpeg(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter) {
    Conversion(pictureFd, bitmapFd, settings, reporter).run();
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
