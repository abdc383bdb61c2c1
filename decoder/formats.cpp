// SPDX-License-Identifier: MIT
// The picture formats other than JPEG, told apart by their first bytes: PNG (libpng),
// WebP (libwebp, the first frame of an animation), GIF (giflib, the first frame), TIFF
// (libtiff, the first page). Each decoder refuses a picture whose declared size is over
// the limits before it allocates anything for it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/decode.h"
#include "decoder/io.h"
#include "decoder/loaded_formats.h"
#include "decoder/orientation.h"
#include "decoder/protocol.h"
#include "decoder/sniff.h"
#include "decoder/svg_document.h"

namespace murivex::decoder {
namespace {

// Picks a decoder from a picture's leading bytes and turns the picture into 8-bit RGBA rows for a
// bitmap. decodePicture() is the way in: PNG, WebP, GIF and TIFF are decoded here, the other
// formats are handed to decodeJpeg(), decodeHeif(), decodeJxl() or decodeSvg(). A decoder here
// opens its library on the descriptor or on the whole file in memory, checks the size, applies a
// colour profile through ToSrgb where it reads one, and ends in BitmapWriter (row by row) or
// writeUpright() (a whole picture with its orientation). Failures leave as DecodeError, and scope
// guards release the library handles on the way out.
const char* formatName(Format f) {
    switch (f) {
        case Format::svg:
            return "SVG";
        case Format::avif:
            return "AVIF";
        case Format::heif:
            return "HEIF";
        case Format::jxl:
            return "JPEG XL";
        case Format::bmp:
            return "BMP";
        default:
            return "unknown";
    }
}

// Callers rely on this not returning: after a check such as if (!gif) they use the pointer with no
// further test.
[[noreturn]] void damaged(std::string text) {
    throw DecodeError{kErrorDamaged, std::move(text)};
}

// ---- PNG

struct PngRead {
    // The callbacks below reach this struct through libpng's I/O and error pointers, so it has to
    // outlive the png_struct; decodePng() declares it first for that.
    int fd;
    std::string error;
    bool overLimit = false;
    // Filled afresh by pngHeader() and pngRows(). A jump is valid only while the function that
    // called setjmp is still running.
    std::jmp_buf jump;
};

void pngRead(png_structp png, png_bytep data, png_size_t size) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    // A short read and a failed one (a negative count) both differ from size. png_error() does not
    // return: it goes through pngError() to the setjmp in force.
    if (readUpTo(r->fd, data, size) != static_cast<long long>(size))
        png_error(png, "the file ends early");
}

void pngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    // The text is stored before the jump because decodePng() reads it from here once the step has
    // returned false.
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
    // setjmp gives 0 when called and 1 when pngError() jumps back, so an error in any libpng call
    // below comes out as false.
    if (setjmp(r.jump)) return false;
    png_set_read_fn(png, &r, pngRead);
    // Set before png_read_info(), which reads the size and applies these limits to it.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // 64u << 20 is 67,108,864 bytes (64 MiB), the most libpng may allocate for a chunk; a small
    // compressed chunk can unpack to far more than its size in the file.
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    // These transforms bring each colour type to 8-bit R, G, B, A, the 4 bytes a pixel by which
    // decodePng() sizes its rows. Expanding turns palette entries into RGB, widens grey of under 8
    // bits and makes a tRNS chunk an alpha channel: a 1-bit grey pixel of value 1 ends as 255,
    // 255, 255, 255.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte where there is no alpha channel; a picture that has one keeps its
    // own values.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // 7 for an Adam7 picture, 1 for one that is not interlaced. It has to come before
    // png_read_update_info(), which settles the row layout from the transforms asked for.
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool pngRows(png_structp png, PngRead& r, png_bytep* rows, png_uint_32 count) {
    // The jump target of pngHeader() ended with that call, so each call here sets its own before
    // libpng can fail.
    if (setjmp(r.jump)) return false;
    png_read_rows(png, rows, nullptr, count);
    return true;
}

void decodePng(int fd, int bitmapFd, Reporter& reporter) {
    PngRead r{fd, {}, false, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
    if (!png) throw DecodeError{kErrorMemory, {}};
    png_infop info = png_create_info_struct(png);
    // Holds the addresses of the two variables, as png_destroy_read_struct() wants them. It also
    // cleans up when info could not be made and is null.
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
    // The profile bytes belong to info. toSrgb is declared after freeIt, so it is destroyed before
    // they are freed. Without a profile it gets a null pointer and size 0.
    if (!png_get_iCCP(png, info, &profileName, &compression, &icc, &iccSize)) icc = nullptr;
    const ToSrgb toSrgb(icc, iccSize);
    const std::size_t stride = std::size_t(w) * 4;
    // With one pass and nothing to turn, rows arrive in their final order, so a single row buffer
    // serves any height. Damage in a later row then throws after output has started.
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
    // The product is taken in size_t: a 1000 x 500 picture has a stride of 4000 and needs
    // 2,000,000 bytes.
    std::vector<std::uint8_t> picture(stride * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = picture.data() + stride * y;
    // Each pass gets the same row pointers, because libpng merges its pixels into what earlier
    // passes left. The colours are converted after the last pass; doing it sooner would convert
    // some pixels more than once.
    for (int pass = 0; pass < passes; ++pass)
        if (!pngRows(png, r, rows.data(), h)) damaged(r.error);
    toSrgb.apply(picture.data(), std::size_t(w) * h);
    writeUpright(bitmapFd, reporter, picture.data(), w, h, stride, orientation, false);
}

// ---- WebP

}  // namespace

// Stands outside the unnamed namespace, which is closed and reopened around it, so that other
// decoders such as decodeHeif() can link to it.
std::vector<std::uint8_t> readWholePicture(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) damaged("cannot read the file");
    // The cast makes a negative size a huge one, which is refused too. In the message, >> 20 turns
    // bytes into MiB.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxEncodedBytes)
        throw DecodeError{kErrorTooLarge, std::to_string(st.st_size) +
                                              " bytes: the file is larger than " +
                                              std::to_string(kMaxEncodedBytes >> 20) + " MiB"};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    // Reading has to begin at the first byte wherever the descriptor's offset stands; a descriptor
    // that cannot seek, such as a pipe, is refused here.
    if (::lseek(fd, 0, SEEK_SET) != 0) damaged("cannot read the file");
    const long long n = readUpTo(fd, data.data(), data.size());
    if (n < 0) damaged("cannot read the file");
    // The file may have become shorter since fstat(); cutting the vector to the bytes read keeps
    // its zero-filled tail out of the decoders.
    data.resize(static_cast<std::size_t>(n));
    return data;
}

namespace {

// The metadata of an extended file, wherever it stands: the orientation of its EXIF
// chunk and the colour profile of its ICCP chunk.
struct WebpMetadata {
    int orientation = 1;
    std::vector<std::uint8_t> icc;
};

// Metadata is optional: when the demuxer cannot parse the file, or a chunk is absent, the defaults
// stay (orientation 1, empty profile) and decodeWebp() carries on with the pixels.
WebpMetadata webpMetadata(const std::vector<std::uint8_t>& data) {
    WebpMetadata m;
    const WebPData webp{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&webp),
                                                                   WebPDemuxDelete);
    if (!demux) return m;
    WebPChunkIterator chunk{};
    // Chunk numbers count from 1, so this asks for the first EXIF chunk.
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk))
        m.orientation = exifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    // The iterator points at bytes held by the caller's data; the profile is copied so that the
    // result stands on its own.
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        m.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return m;
}

void decodeWebp(int fd, int bitmapFd, Reporter& reporter) {
    const std::vector<std::uint8_t> data = readWholePicture(fd);
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
        damaged("not a valid WebP header");
    // The header gives signed sizes; a negative one becomes 0 here instead of wrapping to a huge
    // unsigned number.
    checkPictureSize(std::uint64_t(std::max(features.width, 0)),
                     std::uint64_t(std::max(features.height, 0)));
    const WebpMetadata metadata = webpMetadata(data);
    const int orientation = metadata.orientation;
    const ToSrgb toSrgb(metadata.icc.data(), metadata.icc.size());
    // An animation needs the animation decoder, which composes the frame on the full canvas; the
    // plain decoder below takes still pictures.
    if (features.has_animation) {
        WebPData webp{data.data(), data.size()};
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        // RGBA with straight alpha, the same layout WebPDecodeRGBAInto() gives for a still
        // picture.
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(
            WebPAnimDecoderNew(&webp, &options), WebPAnimDecoderDelete);
        WebPAnimInfo anim{};
        if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &anim)) damaged("a damaged WebP animation");
        // The canvas size comes from a second parse of the file, and it is the one the copy below
        // is sized by, so it is checked as well.
        checkPictureSize(anim.canvas_width, anim.canvas_height);
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp))
            damaged("the first frame of the WebP animation cannot be decoded");
        // frame belongs to the decoder and lasts until its next call or its deletion. Converting
        // it in place is fine because no later frame is asked for.
        toSrgb.apply(frame, std::size_t(anim.canvas_width) * anim.canvas_height);
        writeUpright(bitmapFd, reporter, frame, anim.canvas_width, anim.canvas_height,
                     std::size_t(anim.canvas_width) * 4, orientation, false);
        return;
    }
    const std::size_t stride = std::size_t(features.width) * 4;
    std::vector<std::uint8_t> pixels(stride * features.height);
    if (!WebPDecodeRGBAInto(data.data(), data.size(), pixels.data(), pixels.size(),
                            static_cast<int>(stride)))
        damaged("the WebP data cannot be decoded");
    toSrgb.apply(pixels.data(), std::size_t(features.width) * features.height);
    writeUpright(bitmapFd, reporter, pixels.data(), std::uint32_t(features.width),
                 std::uint32_t(features.height), stride, orientation, false);
}

// ---- GIF

int gifRead(GifFileType* gif, GifByteType* data, int size) {
    const long long n = readUpTo(*static_cast<int*>(gif->UserData), data, std::size_t(size));
    return n < 0 ? 0 : static_cast<int>(n);
}

std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "GIF error " + std::to_string(code);
}

// The first frame, on a transparent (so black) canvas of the logical screen's size.
void decodeGif(int fd, int bitmapFd, Reporter& reporter) {
    // giflib keeps this address for every read, so the variable has to live as long as gif;
    // closeIt, declared later, closes gif first.
    int fdCopy = fd;
    int error = 0;
    GifFileType* gif = DGifOpen(&fdCopy, gifRead, &error);
    if (!gif) damaged(gifError(error));
    // DGifCloseFile() wants a place for an error code, so it cannot be the deleter itself; the
    // code is dropped.
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> closeIt(gif, [](GifFileType* g) {
        int e = 0;
        DGifCloseFile(g, &e);
    });
    const std::uint32_t width = gif->SWidth, height = gif->SHeight;
    checkPictureSize(width, height);
    // Indices are bytes from 0 to 255, so -1 matches none and no pixel is skipped as transparent.
    int transparent = -1;
    // Walks the records up to the first image, which is written and ends the function. Extensions
    // before it are read for the transparent index; reaching the terminator first means there is
    // no picture.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) damaged(gifError(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) damaged("the GIF file has no picture");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) damaged(gifError(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be read until ext is null, or the next record type
            // would be taken from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) damaged(gifError(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) damaged(gifError(gif->Error));
        const GifImageDesc& d = gif->Image;
        // A frame's own colour table takes precedence over the one shared by the file.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) damaged("the GIF file has no colour table");
        // The frame's size is stored apart from the screen's and may exceed it, so the earlier
        // check does not cover the buffer below.
        if (d.Width <= 0 || d.Height <= 0 || std::uint64_t(d.Width) * d.Height > kMaxPixels)
            damaged("a frame of no or too many pixels");
        std::vector<GifPixelType> indices(std::size_t(d.Width) * d.Height);
        if (d.Interlace) {
            // Interlaced lines come in four passes and are stored straight at their final place.
            // For a height of 10 the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5,
            // 7 and 9.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass])
                    if (DGifGetLine(gif, indices.data() + std::size_t(y) * d.Width, d.Width) ==
                        GIF_ERROR)
                        damaged(gifError(gif->Error));
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (DGifGetLine(gif, indices.data() + std::size_t(y) * d.Width, d.Width) ==
                    GIF_ERROR)
                    damaged(gifError(gif->Error));
        }
        // Output starts once the whole frame is decoded, so damaged image data throws before
        // anything is written.
        BitmapWriter out(bitmapFd, reporter, width, height);
        out.start();
        std::vector<std::uint8_t> row(std::size_t(width) * 4);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            // Maps a canvas row to a frame row: with Top 10 and Height 5, canvas row 12 is frame
            // row 2, while row 9 gives -1 and stays transparent.
            const long fy = long(y) - d.Top;
            if (fy >= 0 && fy < d.Height) {
                for (int fx = 0; fx < d.Width; ++fx) {
                    const long x = long(d.Left) + fx;
                    // A frame may reach past the canvas: with Left 95, Width 10 and a canvas 100
                    // wide, columns 5 to 9 of the frame are dropped.
                    if (x < 0 || x >= long(width)) continue;
                    const int i = indices[std::size_t(fy) * d.Width + fx];
                    // An index beyond the table would read past its end; such a pixel stays
                    // transparent.
                    if (i == transparent || i >= map->ColorCount) continue;
                    std::uint8_t* p = row.data() + std::size_t(x) * 4;
                    p[0] = map->Colors[i].Red;
                    p[1] = map->Colors[i].Green;
                    p[2] = map->Colors[i].Blue;
                    p[3] = 0xFF;
                }
            }
            out.putRgba(row.data());
        }
        out.finish();
        return;
    }
}

// ---- TIFF

struct TiffMessages {
    // libtiff's handlers are set for the whole process; a text per thread keeps one decode's
    // message apart from another's. The latest error replaces earlier ones.
    static thread_local std::string last;
    static void handler(const char*, const char* format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        last = text;
    }
    static void ignore(const char*, const char*, va_list) {}
};
thread_local std::string TiffMessages::last;

tmsize_t tiffRead(thandle_t h, void* data, tmsize_t size) {
    // The handle is the descriptor's number itself, cast to a pointer type, so there is no object
    // behind it to keep alive or free.
    return static_cast<tmsize_t>(
        readUpTo(static_cast<int>(reinterpret_cast<std::intptr_t>(h)), data, std::size_t(size)));
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
    // The file is opened for reading, so a write is answered with failure.
    return -1;
}
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    return static_cast<toff_t>(::lseek(static_cast<int>(reinterpret_cast<std::intptr_t>(h)),
                                       static_cast<off_t>(offset), whence));
}
int tiffClose(thandle_t) {
    // Reports success but leaves the descriptor open: TIFFClose() ends libtiff's use of it, and
    // the caller still owns it.
    return 0;
}
toff_t tiffSize(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<int>(reinterpret_cast<std::intptr_t>(h)), &st) == 0
               ? static_cast<toff_t>(st.st_size)
               : 0;
}
int tiffMap(thandle_t, void**, toff_t*) {
    // 0 tells libtiff that the file is not mapped, so its data comes through tiffRead(). The "m"
    // in the open mode asks for the same.
    return 0;
}
void tiffUnmap(thandle_t, void*, toff_t) {}

void decodeTiff(int fd, int bitmapFd, Reporter& reporter) {
    TIFFSetErrorHandler(TiffMessages::handler);
    TIFFSetWarningHandler(TiffMessages::ignore);
    // A text left by an earlier picture on this thread would otherwise be reported for this one.
    TiffMessages::last.clear();
    if (::lseek(fd, 0, SEEK_SET) != 0) damaged("cannot read the file");
    TIFF* tif =
        TIFFClientOpen("picture", "rm", reinterpret_cast<thandle_t>(std::intptr_t(fd)), tiffRead,
                       tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (!tif) damaged(TiffMessages::last.empty() ? "not a TIFF file" : TiffMessages::last);
    std::unique_ptr<TIFF, void (*)(TIFF*)> closeIt(tif, TIFFClose);
    // A missing tag leaves its variable untouched, so the size checked is then 0.
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    checkPictureSize(w, h);
    // TIFFRGBAImageOK() writes its reason here and expects room for 1024 characters.
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why))
        throw DecodeError{kErrorUnsupported, std::string("TIFF: ") + why};
    // libtiff turns the rows only by mirroring: it takes 5 to 8 for 1 to 4, sides
    // unswapped. Asked for the orientation the file has, it gives the rows as stored,
    // which are turned here.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Valid values run from 1 to 8; a stored 0 or 9 is treated as 1, upright.
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;
    // libtiff gives premultiplied R, G, B, A in memory order (unassociated alpha too).
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // The last argument, 0, lets libtiff carry on after a read error, so a partly damaged picture
    // can still be shown.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), orientation, 0))
        damaged(TiffMessages::last.empty() ? "the TIFF data cannot be decoded"
                                           : TiffMessages::last);
    // An RGB picture's colour profile (libtiff turns YCbCr and the like into RGB first;
    // the conversion of premultiplied colours is exact where they are opaque).
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    // The profile stays in libtiff's memory until closeIt runs, which is after toSrgb is gone.
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc)) icc = nullptr;
    const ToSrgb toSrgb(static_cast<const std::uint8_t*>(icc), iccSize);
    toSrgb.apply(reinterpret_cast<std::uint8_t*>(raster.data()), raster.size());
    // The last argument is true here, where the pixels are premultiplied; the PNG and WebP
    // decoders pass false with straight alpha.
    writeUpright(bitmapFd, reporter, reinterpret_cast<const std::uint8_t*>(raster.data()), w, h,
                 std::size_t(w) * 4, orientation, true);
}

}  // namespace

void decodePicture(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter) {
    // Skips the look at the content: whatever the file holds goes to the JPEG decoder.
    if (settings.jpegOnly) return decodeJpeg(pictureFd, bitmapFd, settings, reporter);
    std::uint8_t head[kSniffBytes];
    // pread() leaves the file offset alone. decodePng() and decodeGif() depend on that, as they
    // read on from the current offset without seeking first.
    const long long n = ::pread(pictureFd, head, sizeof head, 0);
    if (n < 0) damaged("cannot read the file");
    if (n == 0) damaged("the file is empty");
    Format format = sniff(head, static_cast<std::size_t>(n));
    // SVG is text without a fixed signature, so the file is searched for it only when the first
    // bytes match nothing else.
    if (format == Format::unknown && isSvgFile(pictureFd)) format = Format::svg;
    switch (format) {
        case Format::jpeg:
            return decodeJpeg(pictureFd, bitmapFd, settings, reporter);
        case Format::png:
            return decodePng(pictureFd, bitmapFd, reporter);
        case Format::webp:
            return decodeWebp(pictureFd, bitmapFd, reporter);
        case Format::gif:
            return decodeGif(pictureFd, bitmapFd, reporter);
        case Format::tiff:
            return decodeTiff(pictureFd, bitmapFd, reporter);
        case Format::avif:
        case Format::heif:
            return decodeHeif(pictureFd, bitmapFd, reporter);
        case Format::jxl:
            return decodeJxl(pictureFd, bitmapFd, reporter);
        case Format::svg:
            return decodeSvg(pictureFd, bitmapFd, settings.boxWidth, settings.boxHeight, reporter);
        case Format::unknown:
            throw DecodeError{kErrorUnsupported, "not a picture format Murivex knows"};
        // Formats that are recognised but have no decoder end here, such as BMP, with a message
        // that names them.
        default:
            throw DecodeError{kErrorUnsupported,
                              std::string(formatName(format)) + " pictures are not decoded yet"};
    }
}

}  // namespace murivex::decoder
