#include "program/program.h"

#include <QApplication>
#include <QScreen>
#include <QSessionManager>

#include "platform/system/paths.h"
#include "platform/system/qt_path.h"
#include "platform/wallpaper/wallpaper.h"
#include "program/signals.h"

namespace murivex {

namespace {

QString titleText() {
    return pathToQString(programTitle());
}

}  // namespace

Program::Program(bool unattended)
    : unattended_(unattended),
      settings_(Settings::forProgram()),
      messenger_(titleText()),
      wallpaper_(makeWallpaperBackend()),
      commands_(environment()),
      window_(commands_) {
    commands_.setView(&window_);
}

Program::~Program() = default;

Commands::Environment Program::environment() {
    Commands::Environment env;
    env.settings = &settings_;
    env.messenger = &messenger_;
    env.wallpaper = wallpaper_.get();
    env.programDirectory = programDirectory();
    env.dialogFolder = dialogStartFolder();
    env.unattended = unattended_;
    if (QScreen* screen = QGuiApplication::primaryScreen()) env.reduceColors = screen->depth() <= 8;
    return env;
}

bool Program::start() {
    // Before the start-up scan: a log-off during a long scan still saves what was found.
    installCloseSignals([this] { window_.close(); });
    commands_.creationSequence(false);
    // Closed during start-up (a signal in the middle of the scan): everything is saved.
    if (commands_.shuttingDown()) return false;
    // Created once, after the main window's start-up, reading its own copy of the settings.
    monitoredFolders_ = std::make_unique<MonitoredFoldersDialog>(settings_, messenger_, &window_);
    connectComponents();
    if (!unattended_) window_.show();
    return true;
}

int Program::exitCode() const {
    return commands_.exitCode();
}

void Program::connectComponents() {
    QObject::connect(&window_, &MainWindow::monitoredFoldersRequested, &window_,
                     [this] { runMonitoredFoldersCommand(*monitoredFolders_, commands_); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window_,
                     [this](QSessionManager&) { commands_.closeQuery(); });
}

void runMonitoredFoldersCommand(MonitoredFoldersDialog& dialog, Commands& commands) {
    dialog.exec();
    commands.refresh();
}

}  // namespace murivex
