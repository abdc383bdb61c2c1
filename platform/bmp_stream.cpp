/*
 * Reads an uncompressed Windows bitmap and hands it to a sink as R, G, B rows, top row first. The
 * path version maps the file and passes its bytes to the memory version. That one checks the
 * header fields, and that the rows lie inside the data, before it calls the sink, so a refused
 * bitmap never reaches begin().
 */
#include "platform/bmp_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bmp_format.h"

namespace murivex {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

BmpStreamResult streamPlainBmp(const std::uint8_t* f, std::size_t size, RowSink& sink) {
    // The fixed header fields read below lie within these 54 bytes, so one check covers them.
    if (size < kBmpHeadersSize) return BmpStreamResult::NotPlain;
    const std::uint32_t offset = le32(f + 10), header = le32(f + 14);
    const std::int32_t width = static_cast<std::int32_t>(le32(f + 18)),
                       rawHeight = static_cast<std::int32_t>(le32(f + 22));
    const int bpp = f[28] | f[29] << 8;
    const std::uint32_t compression = le32(f + 30);
    std::uint32_t colours = le32(f + 46);
    // INT32_MIN has no positive counterpart for std::abs. The limit of 2^20 a side keeps stride
    // times height within 2^42 bytes.
    if (!(f[0] == 'B' && f[1] == 'M' && header >= 40 && header <= 124 && width > 0 &&
          rawHeight != 0 && rawHeight != INT32_MIN && (f[26] | f[27] << 8) == 1 &&
          compression == 0 && (bpp == 8 || bpp == 24 || bpp == 32) && width <= (1 << 20) &&
          std::abs(rawHeight) <= (1 << 20)))
        return BmpStreamResult::NotPlain;
    const int height = std::abs(rawHeight);
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 9 bytes, stored as 12.
    const std::size_t stride =
        static_cast<std::size_t>(bmpRowSize(static_cast<std::uint64_t>(width), bpp));
    if (bpp == 8 && (colours == 0 || colours > 256)) colours = 256;
    const std::size_t paletteAt = 14 + header;
    // offset <= size is tested first so that size - offset cannot wrap. The colour table must end
    // before the pixels, which also puts it inside the data.
    const bool fits = offset <= size &&
                      stride * static_cast<std::size_t>(height) <= size - offset &&
                      (bpp != 8 || paletteAt + 4 * static_cast<std::size_t>(colours) <= offset);
    if (!fits) return BmpStreamResult::NotPlain;

    // Entries past the table's count stay black, so each possible 8-bit index has a colour.
    std::uint8_t palette[256][3] = {};
    for (std::uint32_t i = 0; bpp == 8 && i < colours; ++i) {
        const std::uint8_t* e = f + paletteAt + 4 * i;
        palette[i][0] = e[2];
        palette[i][1] = e[1];
        palette[i][2] = e[0];
    }
    sink.begin(width, height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: at height 4, picture row 0 is
        // file row 3.
        const int fileRow = rawHeight > 0 ? height - 1 - y : y;
        const std::uint8_t* p = f + offset + static_cast<std::size_t>(fileRow) * stride;
        std::uint8_t* o = rgb.data();
        if (bpp == 8) {
            for (int x = 0; x < width; ++x, o += 3) std::memcpy(o, palette[p[x]], 3);
        } else {
            const int step = bpp / 8;
            for (int x = 0; x < width; ++x, p += step, o += 3) {
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
            }
        }
        sink.row(y, rgb.data());
    }
    sink.end(true);
    return BmpStreamResult::Done;
}

BmpStreamResult streamPlainBmp(const std::string& path, RowSink& sink) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return BmpStreamResult::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(kBmpHeadersSize)) {
        ::close(fd);
        return st.st_size < static_cast<off_t>(kBmpHeadersSize) ? BmpStreamResult::NotPlain
                                                                : BmpStreamResult::Unreadable;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // The mapping outlives the descriptor, which can be closed at once.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return BmpStreamResult::NotPlain;
    const BmpStreamResult result =
        streamPlainBmp(static_cast<const std::uint8_t*>(map), size, sink);
    ::munmap(map, size);
    return result;
}

}  // namespace murivex
