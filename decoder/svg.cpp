// SPDX-License-Identifier: MIT
// SVG and svgz through librsvg and cairo, not linked and without their headers (the few
// declarations they need are below). loadSvgLibraries() opens librsvg, cairo, GObject
// and GLib with dlopen when a drawing needs them, before the sandbox closes, and draws a
// tiny drawing then, so that what they set up at their first use (files read, threads
// started) is done while the sandbox still allows it; its sandbox then allows threads
// and, where the kernel has Landlock, reading the font folders. The drawing's size,
// nesting and references are measured before librsvg reads it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/formats.h"
#include "decoder/loaded_library.h"
#include "decoder/protocol.h"
#include "decoder/svg_document.h"
#include "decoder/svg_references.h"

namespace murivex::decoder {
namespace {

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

}  // namespace

bool loadSvgLibraries(std::string* why) {
    // librsvg and the libraries it draws with: any of them missing, librsvg is.
    void* rsvg = openLibrary("librsvg-2.so.2", "librsvg", why);
    void* cairo = openLibrary("libcairo.so.2", "librsvg", why);
    void* gobject = openLibrary("libgobject-2.0.so.0", "librsvg", why);
    void* glib = openLibrary("libglib-2.0.so.0", "librsvg", why);
    if (!rsvg || !cairo || !gobject || !glib) return false;
    return MURIVEX_FIND(rsvg, svg, rsvg_handle_new_from_data) &&
           MURIVEX_FIND(rsvg, svg, rsvg_handle_get_intrinsic_size_in_pixels) &&
           MURIVEX_FIND(rsvg, svg, rsvg_handle_get_intrinsic_dimensions) &&
           MURIVEX_FIND(rsvg, svg, rsvg_handle_render_document) &&
           MURIVEX_FIND(gobject, svg, g_object_unref) && MURIVEX_FIND(glib, svg, g_error_free) &&
           MURIVEX_FIND(cairo, svg, cairo_image_surface_create) &&
           MURIVEX_FIND(cairo, svg, cairo_create) && MURIVEX_FIND(cairo, svg, cairo_destroy) &&
           MURIVEX_FIND(cairo, svg, cairo_surface_destroy) &&
           MURIVEX_FIND(cairo, svg, cairo_surface_flush) &&
           MURIVEX_FIND(cairo, svg, cairo_image_surface_get_data) &&
           MURIVEX_FIND(cairo, svg, cairo_image_surface_get_stride) &&
           MURIVEX_FIND(cairo, svg, cairo_surface_status) && warmUpSvg();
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
