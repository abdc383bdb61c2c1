#include <unistd.h>
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/commands.h"
#include "app/signals.h"
#include "platform/paths.h"
#include "platform/qt_platform.h"
#include "platform/wallpaper.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/monitored_folders_dialog.h"
#include "ui/qt_messenger.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// While the application object is being made, a fatal Qt message (no platform
// plugin could start) ends the program with a line that says so, not with a core dump.
void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "murivex: the window system could not be started: %s\n",
                     message.toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(murivex::kExitNoWindowSystem);
    }
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murivex;
    // Checked before argv reaches Qt, which may take "-platform" out of it.
    const bool unattended = argc > 1 && std::strcmp(argv[1], kUnattendedSwitch) == 0;

    const Environment environment = processEnvironment();
    const QtPlatformChoice platform =
        chooseQtPlatform(environment, installedQtPlatforms(), waylandDisplayReachable(environment));
    if (!platform.problem.empty()) {
        std::fprintf(stderr, "murivex: %s\n", platform.problem.c_str());
        return kExitNoWindowSystem;
    }
    std::vector<char*> args(argv, argv + argc);
    std::string platformSwitch = "-platform";
    std::string platformName = platform.platform;
    if (!platformName.empty()) {
        args.insert(args.begin() + 1, {platformSwitch.data(), platformName.data()});
    }
    int qtArgc = static_cast<int>(args.size());
    args.push_back(nullptr);

    previousHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication app(qtArgc, args.data());
    qInstallMessageHandler(previousHandler);
    app.setQuitOnLastWindowClosed(false);
    const std::string title = programTitle();
    app.setApplicationName(QString::fromLocal8Bit(title.c_str()));
    app.setApplicationDisplayName(QString::fromLocal8Bit(title.c_str()));

    Settings settings = Settings::forProgram();
    QtMessenger messenger(QString::fromLocal8Bit(title.c_str()));
    std::unique_ptr<WallpaperBackend> wallpaper = makeWallpaperBackend();

    Commands::Environment env;
    env.settings = &settings;
    env.messenger = &messenger;
    env.wallpaper = wallpaper.get();
    env.programDirectory = programDirectory();
    env.unattended = unattended;
    if (QScreen* screen = QGuiApplication::primaryScreen()) env.reduceColors = screen->depth() <= 8;

    Commands commands(env);
    MainWindow window(commands);
    commands.setView(&window);
    commands.creationSequence(false);
    // Created once, after the main window, reading its own copy of the settings.
    MonitoredFoldersDialog monitoredFolders(settings, messenger, &window);
    QObject::connect(&window, &MainWindow::monitoredFoldersRequested, &window,
                     [&] { runMonitoredFoldersCommand(monitoredFolders, commands); });

    installCloseSignals([&window] { window.close(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&commands](QSessionManager&) { commands.closeQuery(); });

    if (!unattended) window.show();
    return app.exec();
}
