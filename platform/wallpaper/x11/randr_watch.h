// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/wallpaper/x11/screen.h"

namespace murivex {

// Tells when the X screen's monitors change: a monitor added, removed or moved (RandR 1.5
// monitors, `xrandr --setmonitor` included), an output plugged in or out, a mode or the
// screen's size changed. A connection of its own, kept apart from the one that draws the
// wallpaper, so that an unattended run, which never makes one, reads no event at all.
//
// The server tells of outputs, modes and the screen's size by RandR events, but of a
// monitor a client set or deleted (--setmonitor, --delmonitor) by none: changed() compares
// the layout itself, and is to be called when fd() is readable and at a steady pace.
class RandrWatch {
  public:
    // display: the X display to watch; empty means $DISPLAY.
    explicit RandrWatch(const std::string& display = {});
    ~RandrWatch();
    RandrWatch(const RandrWatch&) = delete;
    RandrWatch& operator=(const RandrWatch&) = delete;

    // Whether the display answered; false is logged with the cause.
    bool watching() const { return conn_ != nullptr; }
    // The connection's descriptor, to wait on (readable when events came); -1 when not
    // watching.
    int fd() const;
    // Takes every event that came, without waiting, and asks for the layout: true when it
    // differs from the one seen before (the one at the start, first). False once the
    // connection broke (logged once).
    bool changed();
    // The layout as seen last.
    const ScreenLayout& layout() const { return layout_; }

  private:
    // False when the connection broke (logged, and the watch ends).
    bool alive();

    xcb_connection_t* conn_ = nullptr;
    int screenNumber_ = 0;
    ScreenLayout layout_;
};

}  // namespace murivex
