// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace murivex {

// The window program runs once per user and display: two windows over one list file
// would each save their own over the other's. The running one owns a local socket
// named after the user and the display; a second start hands it its activation token
// and ends, and the running one raises its window.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    SingleInstance();
    ~SingleInstance() override;

    // The token the launcher gave this start (XDG_ACTIVATION_TOKEN or
    // DESKTOP_STARTUP_ID), read before the application object takes it away.
    static QByteArray activationToken();
    // The socket's full name for this user and display: in XDG_RUNTIME_DIR, else in a
    // folder of the user's own in the temporary folder. Needs the application object
    // (the platform tells which display counts).
    static QString socketName();

    // True when another instance runs on this display: it was handed `token` and this
    // one should end. Otherwise this one is the instance from now on (a socket left by
    // one that crashed is taken over). Two starts at once are told apart by a lock.
    bool handOver(const QByteArray& token);
    // From now on a second start raises and activates `window`.
    void raiseOnActivation(QWidget* window);
    // A command of the command line (window_channel.h) is carried out by `handler`, which
    // returns its exit status. Commands are taken from now on, but run only once
    // commandsReady() was called (the window's start-up, whose folder scan lets events
    // in, is over), one after another in the order they came: one that arrives while
    // another runs (its message box lets events in) waits for it, never runs inside it.
    using CommandHandler =
        std::function<int(const std::string& command, int monitor, const std::string& file)>;
    void carryOutCommands(CommandHandler handler) { commands_ = std::move(handler); }
    // The window is ready: the commands that came meanwhile run now, in order.
    void commandsReady();

  private:
    struct PendingCommand {
        QPointer<QLocalSocket> asker;
        std::string command;
        int monitor = -1;
        std::string file;
    };
    void listen(const QString& name);
    void activate(const QByteArray& token);
    void runPendingCommands();

    std::unique_ptr<QLocalServer> server_;
    QWidget* window_ = nullptr;
    CommandHandler commands_;
    std::deque<PendingCommand> pending_;
    bool ready_ = false;
    bool running_ = false;
};

// Brings the window to the front as a second start (or the tray icon) asks: out of the
// taskbar when it was minimized, shown again when its close button hid it, raised and
// activated; on Wayland with the token the compositor asks for.
void raiseWindow(QWidget& window, const QByteArray& token);

}  // namespace murivex
