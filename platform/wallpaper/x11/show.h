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

// The whole screen in the server's pixel format, or a band of it.
struct ScreenImage {
    int width = 0, height = 0;
    std::size_t stride = 0;
    // stride x height bytes, every one written by composeScreen (none zeroed first); for
    // a band, stride x bandRows bytes holding rows firstRow onwards.
    std::unique_ptr<std::uint8_t[]> pixels;
    int firstRow = 0;
    int bandRows = 0;  // 0: the whole image is held

    std::uint8_t* row(int y) const {
        return pixels.get() + static_cast<std::size_t>(y - firstRow) * stride;
    }
};

// The bytes of one row of a width-pixel image in the server's pixel format.
std::size_t screenStride(int width, const PixelFormat& f);

// A width x height image in the server's pixel format: the bytes that pad each row are
// zeroed, the pixels are left for the caller to write, every one. With `bandRows`, only
// that many rows are held at a time (from row 0 on).
ScreenImage newScreenImage(int width, int height, const PixelFormat& f, int bandRows = 0);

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

// Steps 2 and 3 as one object, so that the image can go up while it is still being
// made: the pixmap is made (kept after this program as `keeper` says) when it is built,
// takes the image's rows top first through put(), and is published by publish(), which
// sends the rows not yet put. One not published is freed with the object, and the root
// window is left as it was. Its requests go through `c` from whichever thread calls it,
// one at a time.
class PixmapUpload {
  public:
    PixmapUpload(const std::string& display, xcb_connection_t* c, const xcb_screen_t* s,
                 const PixelFormat& f, int width, int height, std::size_t stride,
                 PixmapKeeper keeper);
    ~PixmapUpload();
    PixmapUpload(const PixmapUpload&) = delete;
    PixmapUpload& operator=(const PixmapUpload&) = delete;

    // False (refused and logged) when the pixmap could not be made.
    bool ok() const { return pixmap_ != 0; }
    // The rows put so far, from the top.
    int rowsPut() const { return rowsPut_; }
    // Sends the image's rows from rowsPut() up to `endRow`, in bands the server takes;
    // of a band, they are rows it holds.
    void putRows(const ScreenImage& image, int endRow);
    // The rest of the image goes up; the pixmap becomes the root window's background and
    // is named by _XROOTPMAP_ID and ESETROOT_PMAP_ID, and the previous setter's retained
    // pixmap is freed. False when the server refused any of it (the pixmap is freed and
    // the root window left as it was).
    bool publish(const ScreenImage& image);

  private:
    // Frees a pixmap never shown, with its keeper when that is a client of its own.
    void drop(std::uint32_t pixmap);

    xcb_connection_t* c_;
    const xcb_screen_t* s_;
    PixelFormat f_;
    PixmapKeeper keeper_;
    int width_, height_, band_ = 0, rowsPut_ = 0;
    bool rowsLost_ = false;
    std::size_t stride_;
    std::uint32_t pixmap_ = 0, gc_ = 0;
    xcb_intern_atom_cookie_t rootCookie_{}, esetCookie_{};
    std::vector<xcb_void_cookie_t> cookies_;
};

// Steps 2 and 3 at once for an image already whole.
bool showRetainedPixmap(const std::string& display, xcb_connection_t* c, const xcb_screen_t* s,
                        const PixelFormat& f, const ScreenImage& image,
                        PixmapKeeper keeper = PixmapKeeper::OwnConnection);

}  // namespace murivex
