// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/randr_watch.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <cstdlib>

#include "platform/wallpaper/log.h"

namespace murivex {

// Keeps a private X connection and a baseline layout, then reports a change by querying the layout
// again and comparing the two. The constructor stores the connection only once the screen is
// found, so after a failure the object stays inert and its methods return -1 or false. Events
// merely make the descriptor readable; changed() drains them and decides by the comparison.
RandrWatch::RandrWatch(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber_);
    // xcb_connect returns a connection object even on failure, so the error code is what tells,
    // and the object still needs xcb_disconnect.
    if (const int code = xcb_connection_has_error(c)) {
        qCWarning(lcWallpaper,
                  "monitor changes are not watched: cannot connect to the X display "
                  "(XCB error %d)",
                  code);
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* s = screenOf(c, screenNumber_);
    if (!s) {
        qCWarning(lcWallpaper, "monitor changes are not watched: the X display has no screen %d",
                  screenNumber_);
        xcb_disconnect(c);
        return;
    }
    conn_ = c;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext && ext->present) {
        // The version is asked before the server sends RandR 1.2 events (outputs, modes).
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        xcb_randr_select_input(c, s->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    } else {
        qCDebug(lcWallpaper, "the X server has no RandR: only its screen's size is watched");
    }
    // Queried after the events are selected, so that a change arriving in between still wakes the
    // caller.
    queryScreenLayout(conn_, s, layout_);
    xcb_flush(c);
}

RandrWatch::~RandrWatch() {
    if (conn_) xcb_disconnect(conn_);
}

int RandrWatch::fd() const {
    return conn_ ? xcb_get_file_descriptor(conn_) : -1;
}

bool RandrWatch::alive() {
    if (!conn_) return false;
    const int code = xcb_connection_has_error(conn_);
    if (!code) return true;
    qCWarning(lcWallpaper,
              "monitor changes are no longer watched: the X connection broke (XCB error %d)", code);
    xcb_disconnect(conn_);
    // Null silences later calls, turns fd() to -1 and keeps the destructor from disconnecting
    // twice.
    conn_ = nullptr;
    return false;
}

bool RandrWatch::changed() {
    if (!alive()) return false;
    // What the events say is asked again below: they only wake the caller.
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) std::free(e);
    const xcb_screen_t* s = screenOf(conn_, screenNumber_);
    if (!s) return false;
    ScreenLayout layout;
    queryScreenLayout(conn_, s, layout);
    // A connection lost during the query may leave the layout incomplete, so the old one is kept.
    if (!alive()) return false;
    // Several events from one mode switch, drained together, give a single true.
    if (layout == layout_) return false;
    layout_ = std::move(layout);
    return true;
}

}  // namespace murivex
