// SPDX-License-Identifier: MIT
#include "ui/placement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace murivex {

namespace {

// What the window manager's frame adds on each side; nothing while it has none.
QMargins frameMargins(const QWidget& window) {
    const QRect inner = window.geometry(), outer = window.frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

}  // namespace

void moveToScreenCentre(QWidget& window) {
    QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QMargins frame = frameMargins(window);
    if (frame.isNull()) {
        // Not framed yet: the owner's frame, or for a box without one (a message box)
        // the frame of another window on screen, drawn by the same window manager.
        QWidget* standIn = owner;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!standIn && w != &window && w->isVisible()) standIn = w;
        if (standIn) frame = frameMargins(*standIn);
    }
    const QSize outer = window.size().grownBy(frame);
    const QRect area = screen->availableGeometry();
    // move() places the frame's top left corner.
    window.move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2);
}

}  // namespace murivex
