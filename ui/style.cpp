// SPDX-License-Identifier: MIT
#include "ui/style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace murivex::style {

// Sets fonts and colours on widgets and draws two small icons in code. The colour functions copy
// the widget's palette, change a few roles and set it back, so calls on one widget add up. Enabled
// and disabled text live in separate colour groups, so those two can be set in either order.
QFont font(const QStringList& families, int pointSize, bool bold) {
    QFont f;
    f.setFamilies(families);
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    // Without this a child widget does not fill its own background, and the new Window colour
    // would not show.
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::WindowText, colour);
        pal.setColor(group, QPalette::ButtonText, colour);
        pal.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(pal);
}

// The WCAG contrast ratio: channels are made linear, weighted into a luminance, and the lighter is
// divided by the darker. Argument order does not matter; equal colours give 1, black on white 21.
double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void setDisabledTextColour(QWidget* widget, const QColor& background) {
    QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
    const bool darken = background.lightnessF() >= 0.5;
    // Each step scales the grey's brightness by 1.1 until the ratio reaches 4.5. On white, a grey
    // of 190 takes five steps to about 118, a ratio near 4.54. The cap of 40 ends the loop where
    // steps no longer help, as with black, which lighter() leaves black.
    for (int i = 0; i < 40 && contrastRatio(grey, background) < 4.5; ++i)
        grey = darken ? grey.darker(110) : grey.lighter(110);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    pal.setColor(QPalette::Disabled, QPalette::Text, grey);
    widget->setPalette(pal);
}

QIcon hidePanelIcon() {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 30));
    QPainterPath arrow;
    // The outline mirrors about y = 6, with its tip at x = 11.
    arrow.moveTo(1, 4);
    arrow.lineTo(6, 4);
    arrow.lineTo(6, 1);
    arrow.lineTo(11, 6);
    arrow.lineTo(6, 11);
    arrow.lineTo(6, 8);
    arrow.lineTo(1, 8);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return QIcon(pm);
}

QIcon programIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kWindowColour);
    // Later shapes paint over earlier ones, so the casing comes first; the screen then leaves a
    // 3-pixel rim of it.
    p.drawRoundedRect(QRectF(1, 3, 30, 24), 3, 3);
    p.setBrush(QColor(0x5f, 0xb8, 0xe8));
    p.drawRect(QRectF(4, 6, 24, 18));
    p.setBrush(QColor(30, 90, 30));
    p.drawRect(QRectF(12, 27, 8, 3));
    return QIcon(pm);
}

}  // namespace murivex::style
