// SPDX-License-Identifier: MIT
#include "wm_display.h"

#include <QDir>
#include <QRegularExpression>
#include <cmath>

#include "temp_dir.h"
#include "wait.h"

namespace testsupport {

// Lets the tests ask the X server itself, through command-line tools, where a window stands, what
// it is called and what the screen shows. xTool() runs each tool with DISPLAY taken from
// wmDisplay, so that pointer must be set before a query is made. The window queries pass the
// decimal id from xWindowId() and pick their values out of the tool's text. The waiting helpers
// repeat such queries until their condition holds or the timeout passes.
std::string xTool(std::vector<std::string> argv) {
    std::string out;
    runProcess(argv, {"DISPLAY=" + wmDisplay->display()}, 15000, &out);
    return out;
}

std::string xWindowId(const QWidget& window) {
    return std::to_string(window.window()->winId());
}

namespace {

// Takes the number after "label:", sign included. A missing label gives -1, which reads the same
// as a real coordinate of -1.
int field(const QString& text, const QString& label) {
    QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
    QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

XPlacement xPlacement(const QWidget& window) {
    const std::string id = xWindowId(window);
    QString info = QString::fromStdString(xTool({"xwininfo", "-id", id}));
    XPlacement p;
    p.client = QRect(field(info, "Absolute upper-left X"), field(info, "Absolute upper-left Y"),
                     field(info, "Width"), field(info, "Height"));
    QString extents = QString::fromStdString(xTool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}));
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
            .match(extents);
    // The property lists left, right, top, bottom, but QMargins takes left, top, right, bottom,
    // hence captures 1, 3, 2, 4: "= 1, 2, 20, 5" becomes QMargins(1, 20, 2, 5). Without a match
    // the margins stay zero and frame() equals client.
    if (m.hasMatch())
        p.frameExtents = QMargins(m.captured(1).toInt(), m.captured(3).toInt(),
                                  m.captured(2).toInt(), m.captured(4).toInt());
    return p;
}

QString xWindowName(const QWidget& window) {
    QString out = QString::fromUtf8(
        xTool({"xprop", "-id", xWindowId(window), "-notype", "_NET_WM_NAME"}).c_str());
    int first = out.indexOf('"');
    int last = out.lastIndexOf('"');
    // Cutting at the outermost quotes keeps quotes inside the title.
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : QString();
}

bool placedAsShown(const QWidget& widget, std::chrono::milliseconds timeout) {
    const QWidget& window = *widget.window();
    return waitUntil(
        [&] { return window.geometry().topLeft() == xPlacement(window).client.topLeft(); },
        timeout);
}

QImage screenshot(const std::string& name) {
    TempDir dir;
    std::string file = name.empty() ? dir.file("screen.png")
                                    : std::string(MURIVEX_BINARY_DIR "/screenshots/") + name;
    QDir().mkpath(QStringLiteral(MURIVEX_BINARY_DIR "/screenshots"));
    xTool({"import", "-window", "root", file});
    // The image is read while `dir` still exists. An unreadable file gives a null image.
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

Look screenshotShowing(const std::function<std::string(const QImage&)>& missing,
                       const std::string& name, std::chrono::milliseconds timeout) {
    Look look;
    waitUntil(
        [&] {
            look.screen = screenshot(name);
            look.missing = missing(look.screen);
            return look.missing.empty();
        },
        timeout);
    return look;
}

double contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter: black and white
    // give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace testsupport
