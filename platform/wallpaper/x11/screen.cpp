// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/screen.h"

#include <xcb/randr.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace murivex {

// Asks an X server what drawing a wallpaper needs: the screen, the rectangles of its monitors and
// how a colour becomes a pixel of the root window. The screen pointer comes first, found by
// walking the setup's roots and null for a number past the last. It points into data the
// connection owns, so it must not be used after disconnecting. The layout query asks the server
// afresh, while the pixel format is worked out from the setup alone, without a round trip.
// Failures come back as false, null, 0 or an empty name.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (i == number) return it.data;
    return nullptr;
}

int rootWindowDepth(const std::string& display) {
    int number = 0;
    // xcb_connect gives an object even when it fails, so the error is asked for separately and the
    // disconnect runs on both paths. It also fills in the screen number that the display name
    // selects.
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &number);
    int depth = 0;
    if (!xcb_connection_has_error(c)) {
        if (const xcb_screen_t* s = screenOf(c, number)) depth = s->root_depth;
    }
    xcb_disconnect(c);
    return depth;
}

namespace {

// The name of the monitor's first output, as RandR names outputs ("" when it has none).
std::string firstOutputName(xcb_connection_t* c, const xcb_randr_monitor_info_t* monitor) {
    if (xcb_randr_monitor_info_outputs_length(monitor) < 1) return {};
    auto info = xreply(xcb_randr_get_output_info_reply(
        c,
        xcb_randr_get_output_info(c, xcb_randr_monitor_info_outputs(monitor)[0], XCB_CURRENT_TIME),
        nullptr));
    // A failed query gives the same empty name as a monitor without outputs.
    if (!info) return {};
    // The name in the reply has no terminating zero, so its length is passed along.
    return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                       static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
}

}  // namespace

// Entry i of names and of outputs belongs to layout.monitors[i], so whatever adds or skips a
// monitor must do the same in all three.
bool queryScreenLayout(xcb_connection_t* c, const xcb_screen_t* s, ScreenLayout& layout,
                       std::vector<std::string>* names, std::vector<std::string>* outputs) {
    layout = {};
    if (names) names->clear();
    if (outputs) outputs->clear();
    // The screen's size as it is now: the connection's setup tells the size it had when the
    // connection was made, and a connection kept open (the window's) sees it resized.
    const auto geometryCookie = xcb_get_geometry(c, s->root);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    const bool randr = ext && ext->present;
    // All asked at once, one wait for all: a server older than 1.5 answers the monitors
    // with an error, which is dropped.
    xcb_randr_query_version_cookie_t verCookie{};
    xcb_randr_get_monitors_cookie_t monsCookie{};
    // Sending a request of an extension the server lacks would put the whole XCB connection into
    // an error state.
    if (randr) {
        verCookie = xcb_randr_query_version(c, 1, 5);
        // The last argument asks for active monitors only.
        monsCookie = xcb_randr_get_monitors(c, s->root, 1);
    }
    // The size has to be known before the monitors are read, since they are clipped to it.
    if (auto geometry = xreply(xcb_get_geometry_reply(c, geometryCookie, nullptr))) {
        layout.width = geometry->width;
        layout.height = geometry->height;
    } else {
        layout.width = s->width_in_pixels;
        layout.height = s->height_in_pixels;
    }
    if (randr) {
        auto ver = xreply(xcb_randr_query_version_reply(c, verCookie, nullptr));
        xcb_generic_error_t* monsError = nullptr;
        auto mons = xreply(xcb_randr_get_monitors_reply(c, monsCookie, &monsError));
        std::free(monsError);
        // 1.4 fails both tests, 1.5 passes by its minor number and 2.0 by its major.
        if (ver && (ver->major_version > 1 || ver->minor_version >= 5)) {
            if (mons) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(mons.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    // Keep the part on the screen.
                    int x0 = std::max<int>(it.data->x, 0), y0 = std::max<int>(it.data->y, 0);
                    // On a screen 1920 wide, a monitor at x 1000 with width 1920 ends at min(2920,
                    // 1920) = 1920 and keeps a width of 920.
                    int x1 = std::min<int>(it.data->x + it.data->width, layout.width);
                    int y1 = std::min<int>(it.data->y + it.data->height, layout.height);
                    // A monitor wholly off the screen, or of no size, is skipped before anything
                    // is added to the lists.
                    if (x1 <= x0 || y1 <= y0) continue;
                    layout.monitors.push_back({x0, y0, x1 - x0, y1 - y0});
                    if (outputs) outputs->push_back(firstOutputName(c, it.data));
                    if (!names) continue;
                    auto atom = xreply(
                        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr));
                    // A failed lookup still adds an empty name, which keeps the lists in step.
                    names->push_back(
                        atom ? std::string(xcb_get_atom_name_name(atom.get()),
                                           static_cast<std::size_t>(
                                               xcb_get_atom_name_name_length(atom.get())))
                             : std::string());
                }
            }
        }
    }
    // Reached without RandR, with a server before 1.5, after a failed query, or when clipping left
    // no monitor.
    if (layout.monitors.empty()) {
        layout.monitors.push_back({0, 0, layout.width, layout.height});
        if (names) names->assign(1, std::string());
        if (outputs) outputs->assign(1, std::string());
    }
    return layout.width > 0 && layout.height > 0;
}

namespace {

const char* visualClassName(std::uint8_t c) {
    switch (c) {
        case XCB_VISUAL_CLASS_STATIC_GRAY:
            return "StaticGray";
        case XCB_VISUAL_CLASS_GRAY_SCALE:
            return "GrayScale";
        case XCB_VISUAL_CLASS_STATIC_COLOR:
            return "StaticColor";
        case XCB_VISUAL_CLASS_PSEUDO_COLOR:
            return "PseudoColor";
        case XCB_VISUAL_CLASS_TRUE_COLOR:
            return "TrueColor";
        case XCB_VISUAL_CLASS_DIRECT_COLOR:
            return "DirectColor";
    }
    return "of an unknown class";
}

// The result is false whether or not a reason is wanted, so a caller can return it directly.
bool refused(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

}  // namespace

std::string xErrorText(const xcb_generic_error_t* e) {
    static const char* const names[] = {
        "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    const unsigned code = e->error_code;
    // The table is indexed by the core protocol's error numbers, 0 to 17, so its order matters;
    // higher codes, which extensions use, read "X error".
    std::string text = code < std::size(names) ? names[code] : "X error";
    return text + " (error " + std::to_string(code) + ") in request " +
           std::to_string(e->major_code);
}

void setColourMasks(PixelFormat& f, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    const std::uint32_t masks[3] = {red, green, blue};
    for (int ch = 0; ch < 3; ++ch) {
        const std::uint32_t m = masks[ch];
        // A mask of 0 would give a shift of 32, undefined for a 32-bit value.
        const int shift = std::countr_zero(m);
        const int bits = std::popcount(m);
        const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // Scales 0..255 to 0..max, rounded to nearest. For green mask 0x07E0, shift is 5, bits 6
        // and max 63: v = 128 gives (8064 + 127) / 255 = 32, stored as 0x400. The product needs 64
        // bits when a mask is wide.
        for (int v = 0; v < 256; ++v)
            f.lut[ch][v] =
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * max + 127) / 255)
                << shift;
    }
    const std::uint32_t depthMask = f.depth >= 32 ? 0xFFFFFFFFu : (1u << f.depth) - 1;
    // Depth 32 with 8-bit masks in the low 24 bits gives 0xFF000000, so alpha is set in every
    // pixel; depth 24 with the same masks gives 0.
    f.fixed = depthMask & ~(red | green | blue);
    f.plainXrgb =
        f.bpp == 32 && !f.msbFirst && red == 0xFF0000u && green == 0xFF00u && blue == 0xFFu;
}

bool pixelFormatFor(xcb_connection_t* c, const xcb_screen_t* s, PixelFormat& f, std::string* why) {
    const xcb_visualtype_t* visual = nullptr;
    // The break below leaves only the inner loop; the test of visual ends this one.
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem && !visual; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == s->root_visual) {
                visual = v.data;
                break;
            }
    }
    const std::string needed =
        " (a TrueColor or DirectColor visual of 16, 24 or 32 bits per pixel is needed)";
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(s->root_visual));
    if (!visual)
        return refused(why, std::string("root visual ") + id + " is not listed by the server");
    if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
        visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
        return refused(why, std::string("root visual ") + id + " is " +
                                visualClassName(visual->_class) + " at depth " +
                                std::to_string(s->root_depth) + needed);
    const xcb_setup_t* setup = xcb_get_setup(c);
    f.depth = s->root_depth;
    for (auto fmt = xcb_setup_pixmap_formats_iterator(setup); fmt.rem; xcb_format_next(&fmt))
        if (fmt.data->depth == s->root_depth) {
            // Bits per pixel can exceed the depth: depth 24 is often stored in 32. If no format
            // matches, bpp keeps the caller's value, 0 in a fresh PixelFormat, which is refused
            // below.
            f.bpp = fmt.data->bits_per_pixel;
            f.pad = fmt.data->scanline_pad;
        }
    if (f.bpp != 16 && f.bpp != 24 && f.bpp != 32)
        return refused(why, std::string("root visual ") + id + " at depth " +
                                std::to_string(s->root_depth) + " has " + std::to_string(f.bpp) +
                                " bits per pixel" + needed);
    f.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // Must come before the tables are built, which need a nonzero mask for each channel.
    if (!visual->red_mask || !visual->green_mask || !visual->blue_mask)
        return refused(why, std::string("root visual ") + id + " lacks a colour mask");
    setColourMasks(f, visual->red_mask, visual->green_mask, visual->blue_mask);
    return true;
}

}  // namespace murivex
