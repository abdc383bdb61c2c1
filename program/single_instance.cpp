// SPDX-License-Identifier: MIT
#include "program/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "platform/system/unique_fd.h"
#include "program/window_channel.h"

namespace murivex {

namespace {

// Decides whether this start becomes the running instance or passes its request to one that
// already is. handOver() takes a lock file and tries the socket: if someone accepts, it sends the
// token as one line and reports true, otherwise listen() makes this object the server. Later lines
// arrive through the event loop and go by way of activate() to raiseWindow(), once a window has
// been set. Problems with the lock or the socket are not fatal: the start goes on as an instance
// of its own.
Q_LOGGING_CATEGORY(instanceLog, "murivex.instance", QtInfoMsg)

constexpr int kConnectMs = 1000;
// Used for the write and again for the answer, so a start that connects can wait up to 1 + 3 + 3 =
// 7 seconds in all.
constexpr int kHandOverMs = 3000;
// The sender waits for data to arrive but does not check which byte it is.
constexpr char kAcknowledge = '+';

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A folder only this user can use: the runtime folder, or one of our own in /tmp.
QString socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that names a missing folder is treated like one that is not set.
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
    const QString own = QDir::tempPath() + "/murivex-" + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(own);
    ::mkdir(path.constData(), 0700);
    struct stat st;
    // The result of mkdir is not needed, as the folder may exist already; this test decides. lstat
    // does not follow links, so a link to a folder is turned down too, as is a folder of another
    // user.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        qCWarning(instanceLog, "%s is not a folder of ours: the socket goes into %s",
                  path.constData(), qPrintable(QDir::homePath()));
        return QDir::homePath();
    }
    ::chmod(path.constData(), 0700);
    return own;
}

}  // namespace

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

QByteArray SingleInstance::activationToken() {
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    // A variable that is set but empty counts as missing, so the second one is tried.
    return token.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : token;
}

QString SingleInstance::socketName() {
    QString display = qEnvironmentVariable(onWayland() ? "WAYLAND_DISPLAY" : "DISPLAY");
    if (display.isEmpty()) display = onWayland() ? "wayland-0" : QGuiApplication::platformName();
    // WAYLAND_DISPLAY may hold a full path, whose slashes would be read as folders in the socket's
    // name: "/tmp/wl" becomes "_tmp_wl".
    display.replace('/', '_');
    return socketFolder() + "/murivex-" + QString::number(::getuid()) + "-" + display;
}

bool SingleInstance::handOver(const QByteArray& token) {
    const QString name = socketName();
    // One start at a time between the look for a running instance and the listen.
    UniqueFd lock(
        ::open(QFile::encodeName(name + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // LOCK_EX waits while another start holds the lock. When the lock file cannot be opened or
    // locked, the start goes on without it.
    if (lock && ::flock(lock.get(), LOCK_EX) != 0)
        qCWarning(instanceLog, "no lock on %s.lock: %s", qPrintable(name), std::strerror(errno));

    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(kConnectMs)) {
        // The newline marks the end of the token, so an empty token still makes a complete line
        // and a valid request.
        socket.write(token + '\n');
        socket.waitForBytesWritten(kHandOverMs);
        // The running instance answers once it has the token.
        if (!socket.waitForReadyRead(kHandOverMs))
            qCWarning(instanceLog, "the running instance at %s did not answer", qPrintable(name));
        qCInfo(instanceLog, "Murivex already runs on this display: its window is brought up");
        return true;
    }
    // Nobody answers: none runs, or one crashed and left its socket behind.
    qCDebug(instanceLog, "no instance at %s (%s): this one becomes it", qPrintable(name),
            qPrintable(socket.errorString()));
    listen(name);
    return false;
}

void SingleInstance::listen(const QString& name) {
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        qCWarning(instanceLog, "cannot listen at %s: %s; a second start opens a second window",
                  qPrintable(name), qPrintable(server_->errorString()));
        server_.reset();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine()) return;
                const QByteArray line = client->readLine();
                std::string command, file;
                int monitor = -1;
                if (commands_ &&
                    parseWindowCommand(line.chopped(1).toStdString(), &command, &monitor, &file)) {
                    if (!ready_ || running_)
                        qCInfo(instanceLog, "--%s waits for the window to be ready",
                               command.c_str());
                    pending_.push_back({QPointer<QLocalSocket>(client), command, monitor, file});
                    runPendingCommands();
                    return;
                }
                const QByteArray token = line.trimmed();
                client->write(&kAcknowledge, 1);
                client->flush();
                activate(token);
            });
        }
    });
}

void SingleInstance::commandsReady() {
    ready_ = true;
    runPendingCommands();
}

void SingleInstance::runPendingCommands() {
    if (!ready_ || running_) return;
    running_ = true;
    while (!pending_.empty()) {
        PendingCommand next = std::move(pending_.front());
        pending_.pop_front();
        // One whose asker went (it gave up waiting) is carried out all the same: it was
        // asked for, and the answer alone has nobody to go to.
        qCInfo(instanceLog, "carrying out --%s for a command line", next.command.c_str());
        const int status = commands_(next.command, next.monitor, next.file);
        if (!next.asker) continue;
        const char answer[2] = {static_cast<char>('0' + status), '\n'};
        next.asker->write(answer, 2);
        next.asker->flush();
    }
    running_ = false;
}

void SingleInstance::raiseOnActivation(QWidget* window) {
    window_ = window;
}

void SingleInstance::activate(const QByteArray& token) {
    qCDebug(instanceLog, "a second start asked for the window (token \"%s\")", token.constData());
    // A request that comes before raiseOnActivation() has set a window is answered but raises
    // nothing.
    if (window_) raiseWindow(*window_, token);
}

void raiseWindow(QWidget& window, const QByteArray& token) {
    // Not shown yet (still starting up): it comes up on its own when the start-up ends. One
    // hidden by its close button (the tray icon's) comes back.
    if (!window.isVisible() && !window.testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
    // Qt's Wayland plugin takes the token from here when the window asks to be active.
    if (onWayland() && !token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token);
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace murivex
