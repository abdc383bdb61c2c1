// SPDX-License-Identifier: MIT
#include "platform/bitmap/bmp_stream.h"
#include "platform/bitmap/row_sink.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/bmp_format.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"

namespace murivex {
namespace {

// Everything a plain bitmap's pixels need is in its first bytes: the file header,
// an information header of at most 124 bytes and at most 256 colour table entries.
constexpr std::size_t kHeadBytes = 14 + 124 + 256 * 4;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct PlainBmp {
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    int bpp = 24;
    std::size_t stride = 0;
    std::uint64_t offset = 0;
    std::uint8_t palette[256][3] = {};

    // The file row holding picture row y (top row 0).
    int fileRow(int y) const { return bottomUp ? height - 1 - y : y; }

    void toRgb(const std::uint8_t* p, std::uint8_t* o) const {
        if (bpp == 8) {
            for (int x = 0; x < width; ++x, o += 3) std::memcpy(o, palette[p[x]], 3);
        } else if (bpp == 24) {
            bgrToRgb(p, o, static_cast<std::size_t>(width));
        } else {
            const int step = bpp / 8;
            for (int x = 0; x < width; ++x, p += step, o += 3) {
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
            }
        }
    }
};

// Reads the headers from the first `head` bytes of a file of `size` bytes (head is
// the whole file or at least kHeadBytes). False for anything but a plain bitmap whose
// every row is in the file.
bool parsePlainBmp(const std::uint8_t* f, std::size_t head, std::uint64_t size, PlainBmp& bmp) {
    if (head < kBmpHeadersSize) return false;
    const std::uint32_t offset = le32(f + 10), header = le32(f + 14);
    const std::int32_t width = static_cast<std::int32_t>(le32(f + 18)),
                       rawHeight = static_cast<std::int32_t>(le32(f + 22));
    const int bpp = f[28] | f[29] << 8;
    const std::uint32_t compression = le32(f + 30);
    std::uint32_t colours = le32(f + 46);
    if (!(f[0] == 'B' && f[1] == 'M' && header >= 40 && header <= 124 && width > 0 &&
          rawHeight != 0 && rawHeight != INT32_MIN && (f[26] | f[27] << 8) == 1 &&
          compression == 0 && (bpp == 8 || bpp == 24 || bpp == 32) && width <= (1 << 20) &&
          std::abs(rawHeight) <= (1 << 20)))
        return false;
    bmp.width = width;
    bmp.height = std::abs(rawHeight);
    bmp.bottomUp = rawHeight > 0;
    bmp.bpp = bpp;
    bmp.stride = static_cast<std::size_t>(bmpRowSize(static_cast<std::uint64_t>(width), bpp));
    bmp.offset = offset;
    if (bpp == 8 && (colours == 0 || colours > 256)) colours = 256;
    const std::size_t paletteAt = 14 + header;
    const bool fits = offset <= size &&
                      std::uint64_t(bmp.stride) * std::uint64_t(bmp.height) <= size - offset &&
                      (bpp != 8 || (paletteAt + 4 * std::size_t(colours) <= offset &&
                                    paletteAt + 4 * std::size_t(colours) <= head));
    if (!fits) return false;
    for (std::uint32_t i = 0; bpp == 8 && i < colours; ++i) {
        const std::uint8_t* e = f + paletteAt + 4 * i;
        bmp.palette[i][0] = e[2];
        bmp.palette[i][1] = e[1];
        bmp.palette[i][2] = e[0];
    }
    return true;
}

}  // namespace

BmpStreamResult streamPlainBmp(const std::uint8_t* f, std::size_t size, RowSink& sink) {
    PlainBmp bmp;
    if (!parsePlainBmp(f, size, size, bmp)) return BmpStreamResult::NotPlain;
    sink.begin(bmp.width, bmp.height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bmp.width) * 3);
    for (int y = 0; y < bmp.height; ++y) {
        bmp.toRgb(f + bmp.offset + static_cast<std::size_t>(bmp.fileRow(y)) * bmp.stride,
                  rgb.data());
        sink.row(y, rgb.data());
    }
    sink.end(true);
    return BmpStreamResult::Done;
}

BmpStreamResult streamPlainBmp(const std::string& path, RowSink& sink) {
    // Read, never mapped: a file cut short while it is read is an error here, not a
    // SIGBUS. Only a regular file is opened at all.
    const UniqueFd file(openRegularFile(path));
    if (!file) return BmpStreamResult::Unreadable;
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return BmpStreamResult::Unreadable;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t head[kHeadBytes];
    const std::size_t headSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes));
    if (headSize < kBmpHeadersSize) return BmpStreamResult::NotPlain;
    if (!preadAll(fd, head, headSize, 0)) return BmpStreamResult::Unreadable;
    PlainBmp bmp;
    if (!parsePlainBmp(head, headSize, size, bmp)) return BmpStreamResult::NotPlain;

    // Strips of rows of about 256 KB, in the order the picture's rows are wanted.
    const int stripRows =
        static_cast<int>(std::clamp<std::size_t>((256 * 1024) / bmp.stride, 1, bmp.height));
    std::vector<std::uint8_t> strip(bmp.stride * static_cast<std::size_t>(stripRows));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bmp.width) * 3);
    sink.begin(bmp.width, bmp.height);
    for (int y = 0; y < bmp.height; y += stripRows) {
        const int rows = std::min(stripRows, bmp.height - y);
        // The strip's lowest file row: picture rows y .. y + rows - 1 in file order.
        const int first = std::min(bmp.fileRow(y), bmp.fileRow(y + rows - 1));
        if (!preadAll(fd, strip.data(), bmp.stride * static_cast<std::size_t>(rows),
                      bmp.offset + std::uint64_t(first) * bmp.stride)) {
            sink.end(false);
            return BmpStreamResult::Unreadable;
        }
        for (int i = 0; i < rows; ++i) {
            const int inStrip = bmp.fileRow(y + i) - first;
            bmp.toRgb(strip.data() + static_cast<std::size_t>(inStrip) * bmp.stride, rgb.data());
            sink.row(y + i, rgb.data());
        }
    }
    sink.end(true);
    return BmpStreamResult::Done;
}

}  // namespace murivex
