/*
 * Starts the program: without a display it prints a hint and returns 1, otherwise it builds the
 * objects, wires them together and runs the Qt event loop, whose result is the exit status. The
 * settings, the messenger and the wallpaper backend reach Commands as pointers in its environment,
 * and the window works on Commands. The unattended switch leaves the window hidden, yet it is
 * still created and the loop still runs.
 */
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/commands.h"
#include "app/signals.h"
#include "platform/paths.h"
#include "platform/wallpaper.h"
#include "settings/settings.h"
#include "ui/framework_translations.h"
#include "ui/main_window.h"
#include "ui/monitored_folders_dialog.h"
#include "ui/qt_messenger.h"

namespace {

// A variable that is set but empty counts as unset. QT_QPA_PLATFORM alone is enough, since a
// platform such as offscreen needs no display.
bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murivex;
    // Has to come before QApplication, which aborts the process when no platform plugin can start.
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "murivex: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run it "
                     "without a desktop use a virtual X server: xvfb-run -a -s '-screen 0 "
                     "1920x1080x24' %s\n",
                     argv[0]);
        return 1;
    }
    // Only the first argument is looked at, and before QApplication takes its own options out of
    // argv.
    const bool unattended = argc > 1 && std::strcmp(argv[1], kUnattendedSwitch) == 0;

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    installFrameworkTranslations(app);
    const std::string title = programTitle();
    app.setApplicationName(QString::fromLocal8Bit(title.c_str()));
    app.setApplicationDisplayName(QString::fromLocal8Bit(title.c_str()));

    // The environment keeps raw pointers to these locals, so they must be declared before commands
    // and window, which are then destroyed first.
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
    // The view has to be set by now, so that the start-up steps can reach the window.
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
