// SPDX-License-Identifier: MIT
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wallpaper/x11/screen.h"

// Showing a picture on an X screen, in three steps: lay the pictures scaled to each
// monitor out on the screen in the server's pixel format, upload that into a pixmap
// that outlives the program, publish the pixmap as the root window's background.
namespace murivex {

// The whole screen in the server's pixel format.
struct ScreenImage {
    int width = 0, height = 0;
    std::size_t stride = 0;
    // stride x height bytes, every one written by composeScreen (none zeroed first).
    std::unique_ptr<std::uint8_t[]> pixels;
};

// A width x height image in the server's pixel format: the bytes that pad each row are
// zeroed, the pixels are left for the caller to write, every one.
ScreenImage newScreenImage(int width, int height, const PixelFormat& f);

// `width` pixels of R, G, B bytes, in the server's pixel format at `dst`.
void convertRow(const PixelFormat& f, const std::uint8_t* rgb, int width, std::uint8_t* dst);

// Step 1: pictures[m] (R, G, B bytes, as ScreenPicture::finish() gives them) fills
// monitor m of the layout; `background` (0xRRGGBB) outside every monitor and on a monitor
// whose picture is empty.
ScreenImage composeScreen(const ScreenLayout& layout,
                          const std::vector<std::vector<std::uint8_t>>& pictures,
                          const PixelFormat& f, std::uint32_t background = 0x000000);

// Copies the monitor's part of the pixmap the root window shows (named by _XROOTPMAP_ID)
// into the same part of `image`, in the server's pixel format as it is; false when there is
// no such pixmap or it cannot be read (the image is left as it was).
bool keepRootPixmapPart(xcb_connection_t* c, const xcb_screen_t* s, const PixelFormat& f,
                        const PixelRect& monitor, ScreenImage& image);

// The rows of one PutImage request: as many as fit the server's maximum request
// length (in bytes) after the request header, at most 4 MiB; 0 when not even one row fits.
int uploadBandRows(std::size_t maxRequestBytes, std::size_t stride);

// Which connection keeps the root window's pixmap after this program.
enum class PixmapKeeper {
    // One made for it alone and closed at once in RetainPermanent mode: the connection
    // given goes on (a window that sets the wallpaper again and again).
    OwnConnection,
    // The connection given, set to RetainPermanent: the caller closes it once this
    // returns and makes no more on it (a run that ends after one change). One
    // connection and its round trips fewer.
    ThisConnection,
};

// Steps 2 and 3: a pixmap holding the image, kept after this program as `keeper` says,
// filled through c in bands; then it becomes the root window's background and is named
// by _XROOTPMAP_ID and ESETROOT_PMAP_ID, and the previous setter's retained pixmap is
// freed. False when the server refuses any of it: the pixmap is freed and the root
// window is left as it was.
bool showRetainedPixmap(const std::string& display, xcb_connection_t* c, const xcb_screen_t* s,
                        const PixelFormat& f, const ScreenImage& image,
                        PixmapKeeper keeper = PixmapKeeper::OwnConnection);

}  // namespace murivex
