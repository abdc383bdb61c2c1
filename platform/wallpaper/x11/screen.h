// SPDX-License-Identifier: MIT
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/wallpaper/x11/scale.h"

// What an X server offers a wallpaper: the screen, its monitors and its pixel layout.
namespace murivex {

// An XCB reply, freed with the reply.
template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XReply<T> xreply(T* r) {
    return XReply<T>(r, &std::free);
}

// Size of an X screen and the monitors on it (RandR 1.5 monitors; the whole screen
// when there are none).
struct ScreenLayout {
    int width = 0, height = 0;
    std::vector<PixelRect> monitors;
    bool operator==(const ScreenLayout&) const = default;
};

xcb_screen_t* screenOf(xcb_connection_t* c, int number);

// The screen's size and its monitors, each clipped to the screen; false for an empty screen.
// With `names`, each monitor's RandR name too ("" for the whole screen standing in for none);
// with `outputs`, the name of each monitor's first output ("" for a monitor without one).
bool queryScreenLayout(xcb_connection_t* c, const xcb_screen_t* s, ScreenLayout& layout,
                       std::vector<std::string>* names = nullptr,
                       std::vector<std::string>* outputs = nullptr);

// How the root window's pixels are laid out in memory.
struct PixelFormat {
    int depth = 0, bpp = 0, pad = 0;
    bool msbFirst = false;
    std::uint32_t lut[3][256];  // a channel value to its bits in a pixel
    std::uint32_t fixed = 0;    // bits of the depth outside the colour masks (alpha)
    // 32 bits a pixel, least significant byte first, 8 bits each for red, green and blue
    // from bit 16 down: the layout of nearly every screen, converted without the tables.
    bool plainXrgb = false;

    bool operator==(const PixelFormat&) const = default;
};

// Fills the tables, the fixed bits and plainXrgb of a format whose depth, bpp and byte
// order are set, from its visual's colour masks (none of them 0).
void setColourMasks(PixelFormat& f, std::uint32_t red, std::uint32_t green, std::uint32_t blue);

// The root visual's pixel format; false unless it is TrueColor or DirectColor with
// 16, 24 or 32 bits per pixel and a mask for every channel, with the reason in *why
// ("root visual 0x21 is PseudoColor at depth 8 ...").
bool pixelFormatFor(xcb_connection_t* c, const xcb_screen_t* s, PixelFormat& f,
                    std::string* why = nullptr);

// The depth of the default screen's root window on `display` ($DISPLAY when empty), as
// Qt reports it for that screen; 0 when no X server answers there.
int rootWindowDepth(const std::string& display);

// An X error in words for the log: "BadAlloc (error 11) in request 53".
std::string xErrorText(const xcb_generic_error_t* e);

}  // namespace murivex
