// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/show.h"

#include "platform/wallpaper/log.h"

#include <sys/mman.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace murivex {
namespace {

#if defined(__x86_64__)
// Four pixels a step: twelve bytes in, sixteen out. Returns the pixels done; the last few
// (a load reads four bytes past the twelve it uses) are left to the caller.
__attribute__((target("ssse3"))) int rgbToXrgbSsse3(const std::uint8_t* p, int width,
                                                    std::uint32_t fixed, std::uint8_t* row) {
    // Each pixel's B, G, R bytes, then none (-1 gives 0).
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i rest = _mm_set1_epi32(static_cast<int>(fixed));
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x),
                         _mm_or_si128(_mm_shuffle_epi8(in, order), rest));
    }
    return x;
}
#endif

void putPixel(std::uint8_t* p, const PixelFormat& f, std::uint32_t v) {
    const int bytes = f.bpp / 8;
    for (int i = 0; i < bytes; ++i) {
        int shift = f.msbFirst ? 8 * (bytes - 1 - i) : 8 * i;
        p[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

xcb_atom_t atomOf(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    auto r = xreply(xcb_intern_atom_reply(c, cookie, nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The root pixmap a property names (the answer to a get-property request), or XCB_NONE.
xcb_pixmap_t pixmapOf(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto r = xreply(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->type != XCB_ATOM_PIXMAP || r->format != 32 ||
        xcb_get_property_value_length(r.get()) < 4)
        return XCB_NONE;
    xcb_pixmap_t p;
    std::memcpy(&p, xcb_get_property_value(r.get()), sizeof p);
    return p;
}

// Whether every request was carried out; collects every error so none is left queued,
// and logs the first as the cause of `step` failing.
bool allDone(xcb_connection_t* c, const std::vector<xcb_void_cookie_t>& cookies, const char* step) {
    std::string first;
    for (const auto& cookie : cookies) {
        if (auto* e = xcb_request_check(c, cookie)) {
            if (first.empty()) first = xErrorText(e);
            std::free(e);
        }
    }
    if (first.empty()) return true;
    return refuse("x11", std::string(step) + ": the server answered " + first);
}

// A screen-sized buffer, left as it comes (composeScreen writes every byte). Asked to be
// backed by huge pages where the system offers them on request: a fresh 8 MB buffer
// otherwise costs two thousand page faults as it is first written.
std::unique_ptr<std::uint8_t[]> screenBuffer(std::size_t size) {
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.get());
    constexpr std::uintptr_t kHuge = 2u << 20;
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    return buffer;
}

}  // namespace

std::size_t screenStride(int width, const PixelFormat& f) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(f.bpp) +
             static_cast<std::size_t>(f.pad) - 1) /
            static_cast<std::size_t>(f.pad)) *
           static_cast<std::size_t>(f.pad) / 8;
}

ScreenImage newScreenImage(int width, int height, const PixelFormat& f, int bandRows) {
    ScreenImage image;
    image.width = width;
    image.height = height;
    image.stride = screenStride(width, f);
    image.bandRows = bandRows > 0 && bandRows < height ? bandRows : 0;
    const int held = image.bandRows ? image.bandRows : height;
    const std::size_t stride = image.stride;
    image.pixels = screenBuffer(stride * static_cast<std::size_t>(held));
    std::uint8_t* pixels = image.pixels.get();
    // The bytes that pad a row to the server's unit.
    const std::size_t used = static_cast<std::size_t>(width) * static_cast<std::size_t>(f.bpp / 8);
    if (stride > used)
        for (int y = 0; y < held; ++y)
            std::memset(pixels + static_cast<std::size_t>(y) * stride + used, 0, stride - used);
    return image;
}

namespace {

// R, G, B bytes to 32-bit pixels 0x00RRGGBB | fixed, stored least significant byte first.
void rgbToXrgbPlain(const std::uint8_t* p, int width, std::uint32_t fixed, std::uint8_t* row) {
    int x = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) x = rgbToXrgbSsse3(p, width, fixed, row);
#endif
    for (; x < width; ++x) {
        const std::size_t i = 3 * static_cast<std::size_t>(x);
        const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) |
                                std::uint32_t{p[i + 2]} | fixed;
        std::memcpy(row + 4 * static_cast<std::size_t>(x), &v, 4);
    }
}

}  // namespace

void convertRow(const PixelFormat& f, const std::uint8_t* p, int width, std::uint8_t* row) {
    if (f.plainXrgb && std::endian::native == std::endian::little) {
        rgbToXrgbPlain(p, width, f.fixed, row);
        return;
    }
    if (f.bpp == 32 && !f.msbFirst && std::endian::native == std::endian::little) {
        auto* out = reinterpret_cast<std::uint32_t*>(row);
        for (int x = 0; x < width; ++x, p += 3)
            out[x] = f.lut[0][p[0]] | f.lut[1][p[1]] | f.lut[2][p[2]] | f.fixed;
        return;
    }
    const int bytes = f.bpp / 8;
    for (int x = 0; x < width; ++x, p += 3)
        putPixel(row + x * bytes, f, f.lut[0][p[0]] | f.lut[1][p[1]] | f.lut[2][p[2]] | f.fixed);
}

ScreenImage composeScreen(const ScreenLayout& layout,
                          const std::vector<std::vector<std::uint8_t>>& pictures,
                          const PixelFormat& f, std::uint32_t background) {
    const int w = layout.width, h = layout.height;
    ScreenImage image = newScreenImage(w, h, f);
    const std::size_t stride = image.stride;
    const int bytes = f.bpp / 8;
    std::uint8_t* pixels = image.pixels.get();

    const std::uint32_t uncovered = f.lut[0][(background >> 16) & 0xFF] |
                                    f.lut[1][(background >> 8) & 0xFF] |
                                    f.lut[2][background & 0xFF] | f.fixed;
    bool covered = false;
    bool whole = pictures.size() >= layout.monitors.size();
    for (std::size_t m = 0; whole && m < layout.monitors.size(); ++m) whole = !pictures[m].empty();
    if (whole)
        for (const auto& m : layout.monitors) covered = covered || m == PixelRect{0, 0, w, h};
    for (int y = 0; !covered && y < h; ++y)
        for (int x = 0; x < w; ++x)
            putPixel(
                &pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x * bytes)],
                f, uncovered);
    for (std::size_t m = 0; m < layout.monitors.size() && m < pictures.size(); ++m) {
        const PixelRect& r = layout.monitors[m];
        if (pictures[m].empty()) continue;
        const std::uint8_t* src = pictures[m].data();
        for (int y = 0; y < r.h; ++y)
            convertRow(f, src + static_cast<std::size_t>(y) * static_cast<std::size_t>(r.w) * 3,
                       r.w,
                       &pixels[static_cast<std::size_t>(r.y + y) * stride +
                               static_cast<std::size_t>(r.x * bytes)]);
    }
    return image;
}

bool keepRootPixmapPart(xcb_connection_t* c, const xcb_screen_t* s, const PixelFormat& f,
                        const PixelRect& monitor, ScreenImage& image) {
    auto atom =
        xreply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 13, "_XROOTPMAP_ID"), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    const xcb_pixmap_t old =
        pixmapOf(c, xcb_get_property(c, 0, s->root, atom->atom, XCB_ATOM_PIXMAP, 0, 1));
    if (old == XCB_NONE) return false;
    // Band by band, as the upload goes: each answer stays within a few megabytes.
    const int band =
        std::max(1, static_cast<int>((4u << 20) / std::max<std::size_t>(image.stride, 1)));
    for (int y = 0; y < monitor.h; y += band) {
        const int rows = std::min(band, monitor.h - y);
        xcb_generic_error_t* error = nullptr;
        auto r = xreply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, old, static_cast<std::int16_t>(monitor.x),
                          static_cast<std::int16_t>(monitor.y + y),
                          static_cast<std::uint16_t>(monitor.w), static_cast<std::uint16_t>(rows),
                          ~0u),
            &error));
        std::free(error);
        if (!r) return false;
        const int length = xcb_get_image_data_length(r.get());
        if (length <= 0 || length % rows != 0) return false;
        const std::size_t from = static_cast<std::size_t>(length / rows);
        const std::size_t pixel = static_cast<std::size_t>(f.bpp / 8);
        const std::size_t bytes = static_cast<std::size_t>(monitor.w) * pixel;
        if (from < bytes) return false;
        const std::uint8_t* data = xcb_get_image_data(r.get());
        for (int i = 0; i < rows; ++i)
            std::memcpy(image.pixels.get() +
                            static_cast<std::size_t>(monitor.y + y + i) * image.stride +
                            static_cast<std::size_t>(monitor.x) * pixel,
                        data + static_cast<std::size_t>(i) * from, bytes);
    }
    return true;
}

int uploadBandRows(std::size_t maxRequestBytes, std::size_t stride) {
    // The request header, and up to 3 bytes that pad the data to whole 4-byte units.
    const std::size_t overhead = sizeof(xcb_put_image_request_t) + 3;
    if (stride == 0 || maxRequestBytes <= overhead) return 0;
    const std::size_t budget = std::min<std::size_t>(maxRequestBytes - overhead, 4u << 20);
    return static_cast<int>(std::min<std::size_t>(budget / stride, 1u << 16));
}

namespace {

// The two properties that name the root window's pixmap, and what they name now.
struct RootPixmapNames {
    xcb_atom_t root = XCB_ATOM_NONE, eset = XCB_ATOM_NONE;
    xcb_pixmap_t oldRoot = XCB_NONE, oldEset = XCB_NONE;
};

// Step 3: the pixmap becomes the root window's background and is named by the two
// properties; the previous setter's retained pixmap is freed. On failure the root window
// is left as it was, and the caller frees the pixmap.
bool publishRootPixmap(xcb_connection_t* c, const xcb_screen_t* s, xcb_pixmap_t pixmap,
                       const RootPixmapNames& names) {
    if (names.root == XCB_ATOM_NONE || names.eset == XCB_ATOM_NONE)
        return refuse("x11", "the server gave no _XROOTPMAP_ID or ESETROOT_PMAP_ID atom");
    const std::uint32_t value = pixmap;
    std::vector<xcb_void_cookie_t> cookies;
    cookies.push_back(xcb_change_window_attributes_checked(c, s->root, XCB_CW_BACK_PIXMAP, &value));
    cookies.push_back(xcb_clear_area_checked(c, 0, s->root, 0, 0, 0, 0));
    cookies.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, s->root, names.root,
                                                  XCB_ATOM_PIXMAP, 32, 1, &pixmap));
    cookies.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, s->root, names.eset,
                                                  XCB_ATOM_PIXMAP, 32, 1, &pixmap));
    if (names.oldRoot != XCB_NONE && names.oldRoot == names.oldEset && names.oldRoot != pixmap) {
        // The old pixmap may be gone already; its error is of no interest (unchecked, it
        // goes to the event queue, which is never read), and no answer is awaited here.
        xcb_kill_client(c, names.oldRoot);
    }
    if (!allDone(c, cookies, "making the pixmap the root window's background")) return false;
    xcb_flush(c);
    return true;
}

}  // namespace

PixmapUpload::PixmapUpload(const std::string& display, xcb_connection_t* c, const xcb_screen_t* s,
                           const PixelFormat& f, int width, int height, std::size_t stride,
                           PixmapKeeper keeper)
    : c_(c), s_(s), f_(f), keeper_(keeper), width_(width), height_(height), stride_(stride) {
    band_ = uploadBandRows(static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4, stride);
    if (band_ == 0) {
        refuse("x11", "one row of " + std::to_string(stride) +
                          " bytes does not fit the server's request limit");
        return;
    }
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    xcb_pixmap_t pixmap;
    if (keeper == PixmapKeeper::ThisConnection) {
        // Everything this connection made outlives it: the pixmap is all it keeps (the
        // graphics context is freed), and it ends once the pixmap is shown.
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        pixmap = xcb_generate_id(c);
        cookies_.push_back(xcb_create_pixmap_checked(c, static_cast<std::uint8_t>(f.depth), pixmap,
                                                     s->root, w, h));
    } else {
        xcb_connection_t* own = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (const int code = xcb_connection_has_error(own)) {
            xcb_disconnect(own);
            refuse("x11", "a second connection for the kept pixmap failed (XCB error " +
                              std::to_string(code) + ")");
            return;
        }
        xcb_set_close_down_mode(own, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        pixmap = xcb_generate_id(own);
        auto created = xcb_create_pixmap_checked(own, static_cast<std::uint8_t>(f.depth), pixmap,
                                                 s->root, w, h);
        auto* error = xcb_request_check(own, created);
        xcb_disconnect(own);
        if (error) {
            refuse("x11", "creating a " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixmap: the server answered " + xErrorText(error));
            std::free(error);
            return;
        }
    }
    pixmap_ = pixmap;
    // Asked first: their answers come back while the picture goes up.
    rootCookie_ = xcb_intern_atom(c, 0, 13, "_XROOTPMAP_ID");
    esetCookie_ = xcb_intern_atom(c, 0, 16, "ESETROOT_PMAP_ID");
    gc_ = xcb_generate_id(c);
    cookies_.push_back(xcb_create_gc_checked(c, gc_, pixmap_, 0, nullptr));
}

PixmapUpload::~PixmapUpload() {
    if (!pixmap_) return;
    // Never published: nothing of it is left in the server. The answers still due are
    // taken so none is left queued on a connection that goes on.
    xcb_free_gc(c_, gc_);
    for (const auto& cookie : cookies_) xcb_discard_reply(c_, cookie.sequence);
    xcb_discard_reply(c_, rootCookie_.sequence);
    xcb_discard_reply(c_, esetCookie_.sequence);
    drop(pixmap_);
}

void PixmapUpload::drop(std::uint32_t pixmap) {
    // A pixmap of a connection of its own goes with that (retained) client; this
    // connection is no longer to be kept when it ends. Either would otherwise stay on the
    // server for good, holding nothing. Waited for: sent just before the connection
    // ended, without a wait, it was seen left undone (Xvfb).
    xcb_void_cookie_t done;
    if (keeper_ == PixmapKeeper::OwnConnection) {
        done = xcb_kill_client_checked(c_, pixmap);
    } else {
        xcb_free_pixmap(c_, pixmap);
        done = xcb_set_close_down_mode_checked(c_, XCB_CLOSE_DOWN_DESTROY_ALL);
    }
    std::free(xcb_request_check(c_, done));
}

void PixmapUpload::putRows(const ScreenImage& image, int endRow) {
    endRow = std::min(endRow, height_);
    if (image.bandRows) {
        // Only the rows the band holds; rows that went by unsent leave a hole.
        if (rowsPut_ < image.firstRow) rowsLost_ = true;
        endRow = std::min(endRow, image.firstRow + image.bandRows);
        if (rowsLost_) return;
    }
    while (pixmap_ && rowsPut_ < endRow) {
        const int y = rowsPut_;
        const int rows = std::min(band_, endRow - y);
        cookies_.push_back(xcb_put_image_checked(
            c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<std::uint16_t>(width_),
            static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
            static_cast<std::uint8_t>(f_.depth),
            static_cast<std::uint32_t>(stride_ * static_cast<std::size_t>(rows)), image.row(y)));
        rowsPut_ += rows;
    }
}

bool PixmapUpload::publish(const ScreenImage& image) {
    if (!pixmap_) return false;
    putRows(image, height_);
    if (rowsLost_ || rowsPut_ < height_)
        return refuse("x11", "the picture's rows did not all reach the server");
    const xcb_pixmap_t pixmap = pixmap_;
    pixmap_ = 0;  // from here on freed by this function when anything fails
    xcb_free_gc(c_, gc_);
    // What the properties name now: asked before the upload's answer is awaited, so
    // that one wait brings both.
    RootPixmapNames names;
    names.root = atomOf(c_, rootCookie_);
    names.eset = atomOf(c_, esetCookie_);
    xcb_get_property_cookie_t oldRootCookie{}, oldEsetCookie{};
    const bool named = names.root != XCB_ATOM_NONE && names.eset != XCB_ATOM_NONE;
    if (named) {
        oldRootCookie = xcb_get_property(c_, 0, s_->root, names.root, XCB_ATOM_PIXMAP, 0, 1);
        oldEsetCookie = xcb_get_property(c_, 0, s_->root, names.eset, XCB_ATOM_PIXMAP, 0, 1);
    }
    const bool uploaded = allDone(c_, cookies_, "uploading the picture");
    cookies_.clear();
    if (named) {
        names.oldRoot = pixmapOf(c_, oldRootCookie);
        names.oldEset = pixmapOf(c_, oldEsetCookie);
    }
    if (!uploaded) {
        drop(pixmap);
        return false;
    }
    qCDebug(lcWallpaper, "x11: %dx%d picture uploaded in bands of %d rows", width_, height_, band_);
    if (publishRootPixmap(c_, s_, pixmap, names)) return true;
    drop(pixmap);
    return false;
}

bool showRetainedPixmap(const std::string& display, xcb_connection_t* c, const xcb_screen_t* s,
                        const PixelFormat& f, const ScreenImage& image, PixmapKeeper keeper) {
    PixmapUpload upload(display, c, s, f, image.width, image.height, image.stride, keeper);
    return upload.publish(image);
}

}  // namespace murivex
