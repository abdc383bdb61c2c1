// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace murivex {

// Said when "Значок в трее" is switched on where the desktop has no tray.
inline constexpr const char* kNoTrayText =
    QT_TRANSLATE_NOOP("murivex",
                      "Значок поставить некуда: у этого рабочего стола нет трея. Кнопка закрытия "
                      "окна по-прежнему закрывает программу.");

// "Значок в трее": the program's icon in the desktop's tray (a StatusNotifierItem where a
// StatusNotifierWatcher runs, as on Plasma; an XEmbed icon in an X11 tray otherwise), with
// a menu of its own. Made hidden; the icon and its menu exist only while it is on.
class TrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a tray to show the icon in, now.
    static bool trayAvailable();

    void setOn(bool on);
    bool on() const { return on_; }
    // On, and a tray shows it: the window's close button then only hides the window.
    bool shown() const;

    // The pause item's text follows the slideshow: asked as the menu opens.
    enum class Slideshow { stopped, running, paused };
    void setSlideshowState(std::function<Slideshow()> state) { state_ = std::move(state); }

    // The menu's items, in order: "Следующая", "Предыдущая", the slideshow's pause or
    // resume, "Открыть". Null while the icon is off.
    QMenu* menu() const { return menu_.get(); }

  signals:
    void nextRequested();
    void previousRequested();
    void pauseRequested();
    void resumeRequested();
    // "Открыть", or a click on the icon.
    void openRequested();

  private:
    void make();

    bool on_ = false;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* pause_ = nullptr;
    std::function<Slideshow()> state_;
};

}  // namespace murivex
