// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "xvfb.h"

namespace testsupport {

// The Xvfb (with openbox) this test program's QApplication runs on.
extern Xvfb* wmDisplay;

// Runs an X tool (xprop, xwininfo, xdotool, import, ...) on that display; its output.
std::string xTool(std::vector<std::string> argv);

// Where the X server has a top-level window: the client area in root
// coordinates, and the frame the window manager put around it.
struct XPlacement {
    QRect client;
    QMargins frameExtents;  // _NET_FRAME_EXTENTS: left, top, right, bottom
    QRect frame() const { return client.marginsAdded(frameExtents); }
};
XPlacement xPlacement(const QWidget& window);
// _NET_WM_NAME of the window, as the window manager shows it.
QString xWindowName(const QWidget& window);
// The X window of the widget's top-level window, in decimal.
std::string xWindowId(const QWidget& window);

// Waits (events processed) until Qt puts the widget's window where the X server
// shows it, so that mapToGlobal() names points of the screen; false after `timeout`.
bool placedAsShown(const QWidget& widget,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The whole screen as the X server shows it at this moment (import -window root);
// saved under the build folder's screenshots/ as `name` when a name is given.
QImage screenshot(const std::string& name = {});

// Screenshots taken until `missing` finds nothing missing on one ("") or `timeout`
// has passed, with events processed in between: the last screen and what `missing`
// said of it.
struct Look {
    QImage screen;
    std::string missing;
};
Look screenshotShowing(const std::function<std::string(const QImage&)>& missing,
                       const std::string& name = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(15));

// WCAG contrast ratio of two colours (1 to 21).
double contrast(QColor a, QColor b);

}  // namespace testsupport
