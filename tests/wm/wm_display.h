#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QWidget>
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

// The whole screen as the X server shows it (import -window root); saved under
// the build folder's screenshots/ as `name` when a name is given.
QImage screenshot(const std::string& name = {});

// Processes events until `ready` holds or `ms` have passed; the last answer.
bool waitFor(const std::function<bool()>& ready, int ms = 5000);

// WCAG contrast ratio of two colours (1 to 21).
double contrast(QColor a, QColor b);

}  // namespace testsupport
