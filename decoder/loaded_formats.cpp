// SPDX-License-Identifier: MIT
#include "decoder/loaded_formats.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <jxl/decode.h>
#include <libheif/heif.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/io.h"
#include "decoder/protocol.h"
#include "decoder/svg_document.h"
#include "decoder/svg_references.h"

namespace murivex::decoder {

std::vector<std::uint8_t> readWholePicture(int fd);  // formats.cpp

namespace {

[[noreturn]] void damaged(std::string text) {
    throw DecodeError{kErrorDamaged, std::move(text)};
}

// A function of a loaded library, typed as its header declares it.
#define MURIVEX_LOADED(name) decltype(&::name) name = nullptr

struct Heif {
    MURIVEX_LOADED(heif_context_alloc);
    MURIVEX_LOADED(heif_context_free);
    MURIVEX_LOADED(heif_context_read_from_memory_without_copy);
    MURIVEX_LOADED(heif_context_get_primary_image_handle);
    MURIVEX_LOADED(heif_image_handle_get_width);
    MURIVEX_LOADED(heif_image_handle_get_height);
    MURIVEX_LOADED(heif_image_handle_release);
    MURIVEX_LOADED(heif_image_handle_get_color_profile_type);
    MURIVEX_LOADED(heif_image_handle_get_raw_color_profile_size);
    MURIVEX_LOADED(heif_image_handle_get_raw_color_profile);
    MURIVEX_LOADED(heif_decode_image);
    MURIVEX_LOADED(heif_image_get_width);
    MURIVEX_LOADED(heif_image_get_height);
    MURIVEX_LOADED(heif_image_get_plane_readonly);
    MURIVEX_LOADED(heif_image_release);
} heif;

struct Jxl {
    MURIVEX_LOADED(JxlDecoderCreate);
    MURIVEX_LOADED(JxlDecoderDestroy);
    MURIVEX_LOADED(JxlDecoderSubscribeEvents);
    MURIVEX_LOADED(JxlDecoderSetInput);
    MURIVEX_LOADED(JxlDecoderCloseInput);
    MURIVEX_LOADED(JxlDecoderProcessInput);
    MURIVEX_LOADED(JxlDecoderGetBasicInfo);
    MURIVEX_LOADED(JxlDecoderImageOutBufferSize);
    MURIVEX_LOADED(JxlDecoderSetImageOutBuffer);
    MURIVEX_LOADED(JxlDecoderSetPreferredColorProfile);
    MURIVEX_LOADED(JxlDecoderGetColorAsEncodedProfile);
    MURIVEX_LOADED(JxlDecoderGetICCProfileSize);
    MURIVEX_LOADED(JxlDecoderGetColorAsICCProfile);
} jxl;

// librsvg and cairo, declared here: their headers are not needed for six calls.
struct RsvgHandle;
struct cairo_t;
struct cairo_surface_t;
struct GError {
    std::uint32_t domain;
    int code;
    char* message;
};
struct RsvgLength {
    double length;
    int unit;
};
struct RsvgRectangle {
    double x, y, width, height;
};
struct Svg {
    RsvgHandle* (*rsvg_handle_new_from_data)(const std::uint8_t*, std::size_t, GError**);
    int (*rsvg_handle_get_intrinsic_size_in_pixels)(RsvgHandle*, double*, double*);
    void (*rsvg_handle_get_intrinsic_dimensions)(RsvgHandle*, int*, RsvgLength*, int*, RsvgLength*,
                                                 int*, RsvgRectangle*);
    int (*rsvg_handle_render_document)(RsvgHandle*, cairo_t*, const double*, GError**);
    void (*g_object_unref)(void*);
    void (*g_error_free)(GError*);
    cairo_surface_t* (*cairo_image_surface_create)(int, int, int);
    cairo_t* (*cairo_create)(cairo_surface_t*);
    void (*cairo_destroy)(cairo_t*);
    void (*cairo_surface_destroy)(cairo_surface_t*);
    void (*cairo_surface_flush)(cairo_surface_t*);
    unsigned char* (*cairo_image_surface_get_data)(cairo_surface_t*);
    int (*cairo_image_surface_get_stride)(cairo_surface_t*);
    int (*cairo_surface_status)(cairo_surface_t*);
} svg;

// librsvg and GLib set themselves up at their first use (the locale, the type system),
// reading files then: a tiny drawing, drawn before the sandbox closes, does it. Its
// pictures have gdk-pixbuf read its list of loaders then, too: PNG and JPEG it decodes
// itself once the list is read; GIF, TIFF and SVG pictures (a drawing inside a drawing)
// need a loader module each, which gdk-pixbuf looks for, loads and keeps at its first
// picture of that kind: one pixel of each loads them here, as no file can be opened or
// mapped executable later. Its wide blur starts the threads librsvg's filters share,
// which count the processors from /proc first.
bool warmUpSvg() {
    static const char tiny[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'>"
        "<filter id='blur'><feGaussianBlur stdDeviation='4'/></filter>"
        "<rect width='2' height='2' fill='red' opacity='0.5' filter='url(#blur)'/>"
        "<text y='2' font-size='2'>a</text>"
        "<image width='1' height='1' href='data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABAQMAAAAl21bKAAAAA1BMVEX/AAAZ4gk3AAAACklEQVQI12NgAAAAAgAB"
        "4iG8MwAAAABJRU5ErkJggg=='/>"
        "<image width='1' height='1' href='data:image/gif;base64,"
        "R0lGODlhAQABAPAAAP8AAAAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw=='/>"
        "<image width='1' height='1' href='data:image/tiff;base64,"
        "SUkqAA4AAAD//wAAAAAPAAABAwABAAAAAQAAAAEBAwABAAAAAQAAAAIBAwADAAAAyAAAAAMBAwABAAAAAQAA"
        "AAYBAwABAAAAAgAAAAoBAwABAAAAAQAAABEBBAABAAAACAAAABIBAwABAAAAAQAAABUBAwABAAAAAwAAABYB"
        "AwABAAAAAQAAABcBBAABAAAABgAAABwBAwABAAAAAQAAACkBAwACAAAAAAABAD4BBQACAAAA/gAAAD8BBQAG"
        "AAAAzgAAAAAAAAAQABAAEACF61EAAACAAMP1qAAAAAACzcxMAAAAAAHNzEwAAACAAM3MTAAAAAACj8L1AAAA"
        "ABA3GqAAAAAAAiuHCgAAACAA'/>"
        "<image width='1' height='1' href='data:image/svg+xml;base64,"
        "PHN2ZyB4bWxucz0naHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmcnIHdpZHRoPScxJyBoZWlnaHQ9JzEnLz4='/>"
        "</svg>";
    RsvgHandle* handle = svg.rsvg_handle_new_from_data(reinterpret_cast<const std::uint8_t*>(tiny),
                                                       sizeof tiny - 1, nullptr);
    if (!handle) return true;
    cairo_surface_t* surface = svg.cairo_image_surface_create(0, 2, 2);
    cairo_t* cr = svg.cairo_create(surface);
    const double viewport[4] = {0, 0, 2, 2};
    svg.rsvg_handle_render_document(handle, cr, viewport, nullptr);
    svg.cairo_destroy(cr);
    svg.cairo_surface_destroy(surface);
    svg.g_object_unref(handle);
    return true;
}

template <typename F>
bool find(void* library, const char* name, F& function, std::string* why) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (!function) *why = std::string("no ") + name + " in the library";
    return function != nullptr;
}

#define MURIVEX_FIND(lib, table, name) find(lib, #name, table.name, why)

}  // namespace

LoadedFormat loadedFormatFor(int pictureFd) {
    std::uint8_t p[16] = {};
    const ssize_t n = ::pread(pictureFd, p, sizeof p, 0);
    if (n >= 2 && p[0] == 0xFF && p[1] == 0x0A) return LoadedFormat::jxl;
    if (n >= 12 && std::memcmp(p, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0) return LoadedFormat::jxl;
    if (n >= 12 && std::memcmp(p + 4, "ftyp", 4) == 0) return LoadedFormat::heif;
    if (isSvgFile(pictureFd)) return LoadedFormat::svg;
    return LoadedFormat::none;
}

bool startsAsJpeg(int pictureFd) {
    std::uint8_t p[2] = {};
    return ::pread(pictureFd, p, sizeof p, 0) == 2 && p[0] == 0xFF && p[1] == 0xD8;
}

bool formatUsesThreads(LoadedFormat format) {
    return format == LoadedFormat::heif || format == LoadedFormat::svg;
}

bool loadFormatLibrary(LoadedFormat format, std::string* why) {
    if (format == LoadedFormat::heif) {
        void* lib = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            *why = "libheif is not installed";
            return false;
        }
        return MURIVEX_FIND(lib, heif, heif_context_alloc) &&
               MURIVEX_FIND(lib, heif, heif_context_free) &&
               MURIVEX_FIND(lib, heif, heif_context_read_from_memory_without_copy) &&
               MURIVEX_FIND(lib, heif, heif_context_get_primary_image_handle) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_width) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_height) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_release) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_color_profile_type) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_raw_color_profile_size) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_raw_color_profile) &&
               MURIVEX_FIND(lib, heif, heif_decode_image) &&
               MURIVEX_FIND(lib, heif, heif_image_get_width) &&
               MURIVEX_FIND(lib, heif, heif_image_get_height) &&
               MURIVEX_FIND(lib, heif, heif_image_get_plane_readonly) &&
               MURIVEX_FIND(lib, heif, heif_image_release);
    }
    if (format == LoadedFormat::jxl) {
        void* lib = ::dlopen("libjxl.so.0.7", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            *why = "libjxl is not installed";
            return false;
        }
        return MURIVEX_FIND(lib, jxl, JxlDecoderCreate) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderDestroy) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSubscribeEvents) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSetInput) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderCloseInput) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderProcessInput) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderGetBasicInfo) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderImageOutBufferSize) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSetImageOutBuffer) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSetPreferredColorProfile) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderGetColorAsEncodedProfile) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderGetICCProfileSize) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderGetColorAsICCProfile);
    }
    if (format == LoadedFormat::svg) {
        void* rsvg = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        void* cairo = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        void* gobject = ::dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!rsvg || !cairo || !gobject || !glib) {
            *why = "librsvg is not installed";
            return false;
        }
        return MURIVEX_FIND(rsvg, svg, rsvg_handle_new_from_data) &&
               MURIVEX_FIND(rsvg, svg, rsvg_handle_get_intrinsic_size_in_pixels) &&
               MURIVEX_FIND(rsvg, svg, rsvg_handle_get_intrinsic_dimensions) &&
               MURIVEX_FIND(rsvg, svg, rsvg_handle_render_document) &&
               MURIVEX_FIND(gobject, svg, g_object_unref) &&
               MURIVEX_FIND(glib, svg, g_error_free) &&
               MURIVEX_FIND(cairo, svg, cairo_image_surface_create) &&
               MURIVEX_FIND(cairo, svg, cairo_create) && MURIVEX_FIND(cairo, svg, cairo_destroy) &&
               MURIVEX_FIND(cairo, svg, cairo_surface_destroy) &&
               MURIVEX_FIND(cairo, svg, cairo_surface_flush) &&
               MURIVEX_FIND(cairo, svg, cairo_image_surface_get_data) &&
               MURIVEX_FIND(cairo, svg, cairo_image_surface_get_stride) &&
               MURIVEX_FIND(cairo, svg, cairo_surface_status) && warmUpSvg();
    }
    return true;
}

void decodeHeif(int pictureFd, int bitmapFd, Reporter& reporter) {
    if (!heif.heif_context_alloc)
        throw DecodeError{kErrorUnsupported, "HEIF: libheif is not loaded"};
    const std::vector<std::uint8_t> data = readWholePicture(pictureFd);
    struct Owned {
        heif_context* ctx = nullptr;
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Owned() {
            if (image) heif.heif_image_release(image);
            if (handle) heif.heif_image_handle_release(handle);
            if (ctx) heif.heif_context_free(ctx);
        }
    } o;
    o.ctx = heif.heif_context_alloc();
    if (!o.ctx) throw DecodeError{kErrorMemory, {}};
    heif_error e =
        heif.heif_context_read_from_memory_without_copy(o.ctx, data.data(), data.size(), nullptr);
    if (e.code != heif_error_Ok) damaged(e.message ? e.message : "not a HEIF file");
    e = heif.heif_context_get_primary_image_handle(o.ctx, &o.handle);
    if (e.code != heif_error_Ok) damaged(e.message ? e.message : "no primary picture");
    checkPictureSize(std::uint64_t(std::max(heif.heif_image_handle_get_width(o.handle), 0)),
                     std::uint64_t(std::max(heif.heif_image_handle_get_height(o.handle), 0)));
    e = heif.heif_decode_image(o.handle, &o.image, heif_colorspace_RGB,
                               heif_chroma_interleaved_RGBA, nullptr);
    if (e.code != heif_error_Ok) {
        if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
            throw DecodeError{kErrorUnsupported, e.message ? e.message : "HEIF"};
        damaged(e.message ? e.message : "the HEIF data cannot be decoded");
    }
    const int w = heif.heif_image_get_width(o.image, heif_channel_interleaved);
    const int h = heif.heif_image_get_height(o.image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* pixels =
        heif.heif_image_get_plane_readonly(o.image, heif_channel_interleaved, &stride);
    if (!pixels || w <= 0 || h <= 0) damaged("the HEIF picture has no pixels");
    // An ICC profile ("prof" or "rICC"); libheif has turned YCbCr into RGB by the nclx
    // matrix already, and applied the picture's rotation and mirroring (irot, imir).
    std::vector<std::uint8_t> icc;
    const heif_color_profile_type profile = heif.heif_image_handle_get_color_profile_type(o.handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        icc.resize(heif.heif_image_handle_get_raw_color_profile_size(o.handle));
        if (icc.empty() ||
            heif.heif_image_handle_get_raw_color_profile(o.handle, icc.data()).code !=
                heif_error_Ok)
            icc.clear();
    }
    const ToSrgb toSrgb(icc.data(), icc.size());
    BitmapWriter out(bitmapFd, reporter, std::uint32_t(w), std::uint32_t(h));
    out.start();
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = pixels + std::size_t(y) * std::size_t(stride);
        if (toSrgb) {
            std::memcpy(row.data(), p, row.size());
            toSrgb.apply(row.data(), std::size_t(w));
            p = row.data();
        }
        out.putRgba(p);
    }
    out.finish();
}

namespace {

// libjxl 0.7 ends the process (JXL_CHECK, an illegal instruction) when an allocation
// fails, so a picture its memory cannot hold is refused on its header instead. What it
// takes beyond our RGBA buffer (4 bytes a pixel), measured at its peak of address space
// on 4096^2 and 8192^2 pictures, a pixel and channel: 4 bytes lossless (modular), under
// 1 lossy (VarDCT), 7 to 8.3 lossy modular and VarDCT with alpha. The header does not
// tell these apart: 9 is above each. (A lossy picture without alpha is refused from about
// 100 megapixels, though it would fit up to about 400.)
constexpr std::uint64_t kJxlBytesPerPixelAndChannel = 9;
// The libraries and the heap beside the picture's buffers.
constexpr std::uint64_t kJxlHeadroom = 128ull << 20;

void checkJxlMemory(const JxlBasicInfo& info, std::uint64_t fileBytes) {
    const std::uint64_t pixels = std::uint64_t(info.xsize) * info.ysize;
    const std::uint64_t channels = info.num_color_channels + info.num_extra_channels;
    const std::uint64_t need = pixels * (4 + kJxlBytesPerPixelAndChannel * channels);
    if (need + fileBytes + kJxlHeadroom > kAddressSpace)
        throw DecodeError{kErrorMemory, std::to_string(info.xsize) + " x " +
                                            std::to_string(info.ysize) + " in JPEG XL: about " +
                                            std::to_string(need >> 20) +
                                            " MiB, more than the decoder's " +
                                            std::to_string(kAddressSpace >> 20) + " MiB"};
}

bool isSrgb(const JxlColorEncoding& c) {
    return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
           c.white_point == JXL_WHITE_POINT_D65 &&
           (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB) &&
           c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The pixels in sRGB: a lossy picture (XYB inside) is given in sRGB by libjxl itself;
// one kept in its own colours (lossless, or an ICC profile of its own) is given in them,
// and their profile is returned to be converted (none when they are sRGB already).
std::vector<std::uint8_t> jxlProfileToConvert(JxlDecoder* dec, const JxlBasicInfo& info) {
    if (!info.uses_original_profile) {
        JxlColorEncoding srgb{};
        srgb.color_space =
            info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        jxl.JxlDecoderSetPreferredColorProfile(dec, &srgb);
    }
    JxlColorEncoding data{};
    if (jxl.JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                               &data) == JXL_DEC_SUCCESS &&
        isSrgb(data))
        return {};
    std::size_t size = 0;
    if (jxl.JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    std::vector<std::uint8_t> icc(size);
    if (jxl.JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                           size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

}  // namespace

void decodeJxl(int pictureFd, int bitmapFd, Reporter& reporter) {
    if (!jxl.JxlDecoderCreate)
        throw DecodeError{kErrorUnsupported, "JPEG XL: libjxl is not loaded"};
    const std::vector<std::uint8_t> data = readWholePicture(pictureFd);
    struct Owned {
        JxlDecoder* dec = nullptr;
        ~Owned() {
            if (dec) jxl.JxlDecoderDestroy(dec);
        }
    } o;
    o.dec = jxl.JxlDecoderCreate(nullptr);
    if (!o.dec) throw DecodeError{kErrorMemory, {}};
    if (jxl.JxlDecoderSubscribeEvents(o.dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                 JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetInput(o.dec, data.data(), data.size()) != JXL_DEC_SUCCESS)
        damaged("the JPEG XL decoder cannot start");
    jxl.JxlDecoderCloseInput(o.dec);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> icc;
    for (;;) {
        const JxlDecoderStatus status = jxl.JxlDecoderProcessInput(o.dec);
        if (status == JXL_DEC_ERROR) damaged("the JPEG XL data cannot be decoded");
        if (status == JXL_DEC_NEED_MORE_INPUT) damaged("the file ends early");
        if (status == JXL_DEC_BASIC_INFO) {
            if (jxl.JxlDecoderGetBasicInfo(o.dec, &info) != JXL_DEC_SUCCESS)
                damaged("no JPEG XL header");
            // Orientations 5 to 8 swap the sides.
            const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
            w = swapped ? info.ysize : info.xsize;
            h = swapped ? info.xsize : info.ysize;
            checkPictureSize(w, h);
            checkJxlMemory(info, data.size());
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            icc = jxlProfileToConvert(o.dec, info);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            if (jxl.JxlDecoderImageOutBufferSize(o.dec, &format, &size) != JXL_DEC_SUCCESS ||
                size != std::size_t(w) * h * 4)
                damaged("an unexpected JPEG XL frame size");
            pixels.resize(size);
            if (jxl.JxlDecoderSetImageOutBuffer(o.dec, &format, pixels.data(), size) !=
                JXL_DEC_SUCCESS)
                damaged("the JPEG XL decoder refused the buffer");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;  // the first frame of an animation is enough
        } else if (status == JXL_DEC_SUCCESS) {
            damaged("the JPEG XL file has no picture");
        }
    }
    ToSrgb(icc.data(), icc.size()).apply(pixels.data(), std::size_t(w) * h);
    BitmapWriter out(bitmapFd, reporter, w, h);
    out.start();
    for (std::uint32_t y = 0; y < h; ++y) out.putRgba(pixels.data() + std::size_t(y) * w * 4);
    out.finish();
}

namespace {

constexpr int kMaxSvgDepth = 256;
// Elements drawn as copies through references (<use>, patterns, masks, ...): a drawing
// repeats a motif thousands of times at most; billions are a bomb. librsvg's own limit
// stops at half a million after seconds of drawing; this one is measured before.
constexpr std::uint64_t kMaxSvgCopies = 100000;

// How deep the elements nest, told from the tags alone (comments, CDATA and the like
// are counted as tags: a generous upper bound).
int nestingDepth(const std::vector<std::uint8_t>& data) {
    int depth = 0, deepest = 0;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != '<') continue;
        const std::uint8_t next = data[i + 1];
        if (next == '/') {
            --depth;
        } else if (next != '?' && next != '!') {
            ++depth;
            deepest = std::max(deepest, depth);
            // A self-closing element: <x ... />
            for (std::size_t j = i + 1; j < data.size() && data[j] != '<'; ++j)
                if (data[j] == '>') {
                    if (data[j - 1] == '/') --depth;
                    break;
                }
        }
    }
    return deepest;
}

// A drawing inside a drawing (a data: URI) is drawn by gdk-pixbuf's SVG loader through
// librsvg again, which unpacks an svgz with no limit and measures nothing beforehand: it
// is measured as the drawing itself is, at most this many drawings deep, its depth counted
// from the deepest the drawing holding it reaches, its copies and (all together) its text
// counted with the others'.
constexpr int kMaxDrawingsDeep = 8;

struct DrawingBudget {
    std::uint64_t copies = 0;
    std::uint64_t innerBytes = 0;
};

// Refuses (DecodeError, too large) a drawing beyond the limits, its text unpacked into
// `data` when it is an svgz; then each drawing inside it.
void checkDrawing(std::vector<std::uint8_t>& data, std::uint64_t outerDepth, int level,
                  DrawingBudget& budget) {
    // librsvg would unpack an svgz itself, with no limit: unpacked here, the limits below
    // count the text it holds.
    if (startsAsGzip(data)) data = unpackSvg(data);
    if (level > 0 && (budget.innerBytes += data.size()) > kMaxSvgBytes)
        throw DecodeError{kErrorTooLarge, "drawings inside the drawing holding more than " +
                                              std::to_string(kMaxSvgBytes >> 20) + " MiB of SVG"};
    if (outerDepth + std::uint64_t(nestingDepth(data)) > std::uint64_t(kMaxSvgDepth))
        throw DecodeError{kErrorTooLarge, "elements nested deeper than " +
                                              std::to_string(kMaxSvgDepth) + " levels"};
    // Followed, references nest the elements they draw inside the referring one: librsvg
    // draws each nesting level by a call of its own, and a chain of about a thousand
    // overflows its stack. The limit of nesting is the one above, references counted.
    SvgExpansion expansion = measureSvgExpansion(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), kMaxSvgBytes);
    if (expansion.entitiesTooLarge)
        throw DecodeError{kErrorTooLarge, "entities expanding to more than " +
                                              std::to_string(kMaxSvgBytes) + " bytes of SVG"};
    if (outerDepth + expansion.depth > std::uint64_t(kMaxSvgDepth))
        throw DecodeError{kErrorTooLarge, "elements nested deeper than " +
                                              std::to_string(kMaxSvgDepth) +
                                              " levels through references"};
    if ((budget.copies += expansion.copies) > kMaxSvgCopies)
        throw DecodeError{kErrorTooLarge, "more than " + std::to_string(kMaxSvgCopies) +
                                              " elements drawn through references"};
    if (!expansion.drawings.empty() && level == kMaxDrawingsDeep)
        throw DecodeError{kErrorTooLarge, "drawings inside drawings more than " +
                                              std::to_string(kMaxDrawingsDeep) + " deep"};
    for (const std::string& inner : expansion.drawings) {
        std::vector<std::uint8_t> bytes(inner.begin(), inner.end());
        checkDrawing(bytes, outerDepth + expansion.depth, level + 1, budget);
    }
}

}  // namespace

void decodeSvg(int pictureFd, int bitmapFd, std::uint32_t boxWidth, std::uint32_t boxHeight,
               Reporter& reporter) {
    if (!svg.rsvg_handle_new_from_data)
        throw DecodeError{kErrorUnsupported, "SVG: librsvg is not loaded"};
    std::vector<std::uint8_t> data = readWholePicture(pictureFd);
    if (data.size() > kMaxSvgBytes)
        throw DecodeError{kErrorTooLarge, std::to_string(data.size()) +
                                              " bytes: an SVG file larger than " +
                                              std::to_string(kMaxSvgBytes >> 20) + " MiB"};
    DrawingBudget budget;
    checkDrawing(data, 0, 0, budget);
    GError* error = nullptr;
    struct Owned {
        RsvgHandle* handle = nullptr;
        cairo_surface_t* surface = nullptr;
        cairo_t* cr = nullptr;
        ~Owned() {
            if (cr) svg.cairo_destroy(cr);
            if (surface) svg.cairo_surface_destroy(surface);
            if (handle) svg.g_object_unref(handle);
        }
    } o;
    o.handle = svg.rsvg_handle_new_from_data(data.data(), data.size(), &error);
    if (!o.handle) {
        std::string why = error && error->message ? error->message : "not a valid SVG file";
        if (error) svg.g_error_free(error);
        damaged(why);
    }
    double w = 0, h = 0;
    if (!svg.rsvg_handle_get_intrinsic_size_in_pixels(o.handle, &w, &h) || !(w >= 1 && h >= 1)) {
        // No size of its own (no width and height, or a percentage): the view box's, a
        // unit of it a pixel, so that the drawing keeps the shape its author gave it (the
        // box's shape would put bars beside it); without a view box, the box's, or a square.
        int hasWidth = 0, hasHeight = 0, hasViewBox = 0;
        RsvgLength ownWidth{}, ownHeight{};
        RsvgRectangle viewBox{};
        svg.rsvg_handle_get_intrinsic_dimensions(o.handle, &hasWidth, &ownWidth, &hasHeight,
                                                 &ownHeight, &hasViewBox, &viewBox);
        if (hasViewBox && viewBox.width > 0 && viewBox.height > 0 &&
            viewBox.width / viewBox.height < 1e6 && viewBox.height / viewBox.width < 1e6) {
            w = viewBox.width;
            h = viewBox.height;
            // One side given in pixels: the other follows the view box's shape.
            constexpr int kPixels = 1;  // RSVG_UNIT_PX
            if (hasWidth && ownWidth.unit == kPixels && ownWidth.length >= 1) {
                h *= ownWidth.length / w;
                w = ownWidth.length;
            } else if (hasHeight && ownHeight.unit == kPixels && ownHeight.length >= 1) {
                w *= ownHeight.length / h;
                h = ownHeight.length;
            }
        } else {
            w = boxWidth ? boxWidth : 1024;
            h = boxHeight ? boxHeight : 1024;
        }
    }
    if (boxWidth > 0 && boxHeight > 0) {
        const double scale = std::max(boxWidth / w, boxHeight / h);
        w *= scale;
        h *= scale;
    }
    if (!(w < 1e9 && h < 1e9)) throw DecodeError{kErrorTooLarge, "a drawing of no finite size"};
    const auto width = static_cast<std::uint32_t>(w + 0.5);
    const auto height = static_cast<std::uint32_t>(h + 0.5);
    checkPictureSize(width, height);
    o.surface =
        svg.cairo_image_surface_create(0 /* CAIRO_FORMAT_ARGB32 */, int(width), int(height));
    if (svg.cairo_surface_status(o.surface) != 0) throw DecodeError{kErrorMemory, {}};
    o.cr = svg.cairo_create(o.surface);
    const double viewport[4] = {0, 0, double(width), double(height)};
    if (!svg.rsvg_handle_render_document(o.handle, o.cr, viewport, &error)) {
        std::string why = error && error->message ? error->message : "the drawing failed";
        if (error) svg.g_error_free(error);
        damaged(why);
    }
    svg.cairo_surface_flush(o.surface);
    const std::uint8_t* pixels = svg.cairo_image_surface_get_data(o.surface);
    const int stride = svg.cairo_image_surface_get_stride(o.surface);
    BitmapWriter out(bitmapFd, reporter, width, height);
    out.start();
    // Cairo's ARGB32 is premultiplied, in memory B, G, R, A.
    std::vector<std::uint8_t> rgba(std::size_t(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(stride);
        for (std::uint32_t x = 0; x < width; ++x) {
            rgba[4 * x + 0] = row[4 * x + 2];
            rgba[4 * x + 1] = row[4 * x + 1];
            rgba[4 * x + 2] = row[4 * x + 0];
            rgba[4 * x + 3] = row[4 * x + 3];
        }
        out.putPremultipliedRgba(rgba.data());
    }
    out.finish();
}

}  // namespace murivex::decoder
