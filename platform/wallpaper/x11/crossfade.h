// SPDX-License-Identifier: MIT
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/wallpaper/x11/screen.h"
#include "platform/wallpaper/x11/show.h"

// A crossfade on the X11 root window: frames blended from the picture the root shows to
// the new one, drawn onto the root window itself while its background (and the properties
// that name it) stay the old picture's, so a run ended halfway leaves the old wallpaper
// in place (the next expose repaints it). The new pixmap is published after the last frame.
namespace murivex {

// The weight of the new picture in a frame: 0 (the old one) to kFadeWhole (the new one).
inline constexpr unsigned kFadeWhole = 256;

// `bytes` bytes of a row in the server's pixel format, blended: each channel becomes
// (from x (256 - weight) + to x weight + 128) / 256. `out` may be `from` or `to`.
void blendRow(const PixelFormat& f, const std::uint8_t* from, const std::uint8_t* to,
              std::uint8_t* out, int width, unsigned weight);

// Whole images of the same size, row by row (the padding bytes are blended too: they are
// zero in both).
void blendImage(const PixelFormat& f, const ScreenImage& from, const ScreenImage& to,
                std::uint8_t* out, unsigned weight);

// The picture the root window shows (the pixmap _XROOTPMAP_ID names), the whole screen in
// the server's pixel format; false (logged) when there is none of the screen's size.
bool readShownPicture(xcb_connection_t* c, const xcb_screen_t* s, const PixelFormat& f,
                      ScreenImage& image);

struct CrossfadeOptions {
    int durationMs = 0;
    // Frames are drawn no more often than this: the processor time of a fade is bounded by
    // it, whatever the machine could do.
    int maxFramesPerSecond = 60;
    // Called once each frame is on the screen (waited for), with the frame's weight; the
    // next frame is drawn once it returns. For tests and benchmarks.
    std::function<void(unsigned weight)> frameShown;
};

struct CrossfadeResult {
    int frames = 0;
    bool sharedMemory = false;  // the frames went through MIT-SHM, not the socket
};

// Draws the frames from `from` to `to` (both whole screen images in the server's pixel
// format) onto the root window over `durationMs`, the last one `to` itself. Nothing of it
// is left on the server when it returns.
CrossfadeResult crossfadeRoot(xcb_connection_t* c, const xcb_screen_t* s, const PixelFormat& f,
                              const ScreenImage& from, const ScreenImage& to,
                              const CrossfadeOptions& options);

}  // namespace murivex
