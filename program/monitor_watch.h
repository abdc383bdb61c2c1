// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QScreen;
class QSocketNotifier;

namespace murivex {

class RandrWatch;

// Calls back once the monitors have changed (one added, removed or resized), a burst of
// changes (a docking station's three outputs, a mode set in steps) once it has settled.
// On X11 through RandR on a connection of its own (RandrWatch), on Wayland and elsewhere
// through the outputs Qt knows. Made by the window only: an unattended run watches nothing.
class MonitorWatch : public QObject {
    Q_OBJECT
  public:
    // How long the monitors must stay as they are before the callback runs.
    static constexpr int kSettleMs = 250;
    // How often the X11 layout is asked: the server sends no event for a monitor a client
    // sets or deletes (`xrandr --setmonitor`), only for outputs, modes and the screen's size.
    static constexpr int kX11PollMs = 1000;

    explicit MonitorWatch(std::function<void()> changed, QObject* parent = nullptr);
    ~MonitorWatch() override;

  private:
    void watchX11();
    void watchQtScreens();
    void watchScreen(QScreen* screen);
    void x11Check();

    std::function<void()> changed_;
    QTimer settle_;
    QTimer poll_;
    std::unique_ptr<RandrWatch> randr_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace murivex
