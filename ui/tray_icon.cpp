// SPDX-License-Identifier: MIT
#include "ui/tray_icon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/language.h"
#include "ui/style.h"

namespace murivex {

namespace {

// Puts an icon with a menu in the system tray and turns menu choices and clicks into signals,
// leaving the receivers to act on them. setOn drives it: the first switch-on calls make to build
// the menu and icon, and switching off destroys both. The slideshow's state is never stored here
// but asked of the callback when needed.
constexpr const char* kNextCaption = QT_TRANSLATE_NOOP("murivex", "Следующая");
constexpr const char* kPreviousCaption = QT_TRANSLATE_NOOP("murivex", "Предыдущая");
constexpr const char* kPauseCaption = QT_TRANSLATE_NOOP("murivex", "Приостановить показ");
constexpr const char* kResumeCaption = QT_TRANSLATE_NOOP("murivex", "Продолжить показ");
constexpr const char* kStartCaption = QT_TRANSLATE_NOOP("murivex", "Начать показ");
constexpr const char* kOpenCaption = QT_TRANSLATE_NOOP("murivex", "Открыть");

}  // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {}

// Defaulted here, where QMenu is a complete type, which unique_ptr needs to delete it.
TrayIcon::~TrayIcon() = default;

bool TrayIcon::trayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::shown() const {
    return on_ && icon_ && trayAvailable();
}

void TrayIcon::make() {
    menu_ = std::make_unique<QMenu>();
    connect(menu_->addAction(translated(kNextCaption)), &QAction::triggered, this,
            &TrayIcon::nextRequested);
    connect(menu_->addAction(translated(kPreviousCaption)), &QAction::triggered, this,
            &TrayIcon::previousRequested);
    pause_ = menu_->addAction(translated(kPauseCaption));
    // The state is asked again at the click, so the signal follows the slideshow even if it
    // changed since the caption was set. Stopped, paused or no callback all emit resumeRequested.
    connect(pause_, &QAction::triggered, this, [this] {
        if (state_ && state_() == Slideshow::running)
            emit pauseRequested();
        else
            emit resumeRequested();
    });
    menu_->addSeparator();
    connect(menu_->addAction(translated(kOpenCaption)), &QAction::triggered, this,
            &TrayIcon::openRequested);
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        const Slideshow s = state_ ? state_() : Slideshow::stopped;
        pause_->setText(translated(s == Slideshow::running  ? kPauseCaption
                                   : s == Slideshow::paused ? kResumeCaption
                                                            : kStartCaption));
    });

    icon_ = new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("murivex"), style::programIcon()),
                                this);
    icon_->setToolTip(QStringLiteral("Murivex"));
    // The icon doesn't take ownership of the menu; menu_ keeps it.
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
}

void TrayIcon::setOn(bool on) {
    on_ = on;
    if (!on) {
        // The icon goes before the menu it points to. pause_ belongs to the menu, so it is cleared
        // too.
        delete icon_;
        icon_ = nullptr;
        pause_ = nullptr;
        menu_.reset();
        return;
    }
    // A repeated setOn(true) reuses the existing icon and menu.
    if (!icon_) make();
    icon_->show();
}

}  // namespace murivex
