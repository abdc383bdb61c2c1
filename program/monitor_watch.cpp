// SPDX-License-Identifier: MIT
#include "program/monitor_watch.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/x11/randr_watch.h"

namespace murivex {

// Whatever the source, a change just restarts `settle_`, and `changed_` runs once kSettleMs have
// passed without another. A burst of signals from one rearrangement thus ends in a single call.
MonitorWatch::MonitorWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        qCDebug(lcWallpaper, "the monitors changed");
        changed_();
    });
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        watchX11();
    else
        watchQtScreens();
}

MonitorWatch::~MonitorWatch() = default;

void MonitorWatch::watchX11() {
    randr_ = std::make_unique<RandrWatch>(qgetenv("DISPLAY").toStdString());
    // Without a watch there is neither notifier nor poll, so x11Check() is not reached and may
    // rely on `notifier_`.
    if (!randr_->watching()) return;
    notifier_ = new QSocketNotifier(randr_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &MonitorWatch::x11Check);
    poll_.setInterval(kX11PollMs);
    connect(&poll_, &QTimer::timeout, this, &MonitorWatch::x11Check);
    poll_.start();
}

void MonitorWatch::x11Check() {
    // Asked before watching(), so a change noticed just as the connection breaks is still
    // reported.
    if (randr_->changed()) settle_.start();
    if (randr_->watching()) return;
    // The connection broke (the X server is going away): nothing more to watch.
    poll_.stop();
    // A broken socket stays readable, so the notifier would otherwise fire without end.
    notifier_->setEnabled(false);
}

void MonitorWatch::watchQtScreens() {
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watchScreen(s);
        settle_.start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { settle_.start(); });
    // Screens already present send no screenAdded, so they are hooked up here.
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
}

void MonitorWatch::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { settle_.start(); });
}

}  // namespace murivex
