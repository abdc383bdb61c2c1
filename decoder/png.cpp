// SPDX-License-Identifier: MIT
// PNG through libpng, linked. Read row by row (whole when it is interlaced or to be
// turned), upright by the orientation of an eXIf chunk before the pixels, its iCCP
// profile turned into sRGB; 16-bit samples are cut to 8 bits. The declared size is
// refused over the limits before anything is allocated.
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/formats.h"
#include "decoder/io.h"
#include "decoder/orientation.h"
#include "decoder/protocol.h"

namespace murivex::decoder {
namespace {

struct PngRead {
    int fd;
    std::string error;
    bool overLimit = false;
    std::jmp_buf jump;
};

void pngRead(png_structp png, png_bytep data, png_size_t size) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (readUpTo(r->fd, data, size) != static_cast<long long>(size))
        png_error(png, "the file ends early");
}

void pngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    r->error = message ? message : "PNG error";
    std::longjmp(r->jump, 1);
}

// libpng warns of a size over the limits, then fails with "Invalid IHDR data".
void pngWarning(png_structp png, png_const_charp message) {
    if (message && std::strstr(message, "exceeds user limit"))
        static_cast<PngRead*>(png_get_error_ptr(png))->overLimit = true;
}

// The steps that call libpng, free of objects with destructors (libpng leaves them by
// longjmp). Each returns false after an error.
bool pngHeader(png_structp png, png_infop info, PngRead& r, png_uint_32& w, png_uint_32& h,
               int& passes) {
    if (setjmp(r.jump)) return false;
    png_set_read_fn(png, &r, pngRead);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool pngRows(png_structp png, PngRead& r, png_bytep* rows, png_uint_32 count) {
    if (setjmp(r.jump)) return false;
    png_read_rows(png, rows, nullptr, count);
    return true;
}

}  // namespace

void decodePng(int fd, int bitmapFd, Reporter& reporter) {
    PngRead r{fd, {}, false, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
    if (!png) throw DecodeError{kErrorMemory, {}};
    png_infop info = png_create_info_struct(png);
    struct Free {
        png_structp* png;
        png_infop* info;
        ~Free() { png_destroy_read_struct(png, info, nullptr); }
    } freeIt{&png, &info};
    png_uint_32 w = 0, h = 0;
    int passes = 1;
    if (!info || !pngHeader(png, info, r, w, h, passes)) {
        if (r.overLimit)
            throw DecodeError{kErrorTooLarge,
                              "more than " + std::to_string(kMaxSide) + " pixels a side"};
        damaged(r.error);
    }
    // The orientation of an eXIf chunk before the pixels (where readers look for it).
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    const int orientation =
        png_get_eXIf_1(png, info, &exifSize, &exif) ? exifOrientation(exif, exifSize) : 1;
    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    if (!png_get_iCCP(png, info, &profileName, &compression, &icc, &iccSize)) icc = nullptr;
    const ToSrgb toSrgb(icc, iccSize);
    const std::size_t stride = std::size_t(w) * 4;
    if (passes == 1 && orientation == 1) {
        BitmapWriter out(bitmapFd, reporter, w, h);
        out.start();
        std::vector<std::uint8_t> row(stride);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_bytep p = row.data();
            if (!pngRows(png, r, &p, 1)) damaged(r.error);
            toSrgb.apply(row.data(), w);
            out.putRgba(row.data());
        }
        out.finish();
        return;
    }
    // Interlaced (every pass fills the whole picture) or to be turned (an upright row
    // takes a column): the whole picture in memory, 4 bytes a pixel, at most 1 GiB
    // within the limits checked first.
    checkPictureSize(w, h);
    std::vector<std::uint8_t> picture(stride * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = picture.data() + stride * y;
    for (int pass = 0; pass < passes; ++pass)
        if (!pngRows(png, r, rows.data(), h)) damaged(r.error);
    toSrgb.apply(picture.data(), std::size_t(w) * h);
    writeUpright(bitmapFd, reporter, picture.data(), w, h, stride, orientation, false);
}
}  // namespace murivex::decoder
