// SPDX-License-Identifier: MIT
// The entry of the window library (murivex-window.so): what window_module.h describes.
#include <unistd.h>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/exit_status.h"
#include "program/application.h"
#include "program/program.h"
#include "program/single_instance.h"
#include "program/unattended.h"
#include "program/window_module.h"
#include "ui/qt_messenger.h"

namespace murivex {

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
        ::_exit(kExitNoWindowSystem);
    }
    if (previousHandler) previousHandler(type, context, message);
}

QApplication* startGui(int& argc, char** argv) {
    previousHandler = qInstallMessageHandler(startUpMessageHandler);
    auto* app = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    app->setQuitOnLastWindowClosed(false);
    prepareApplication(*app);
    return app;
}

int runWindow(int& argc, char** argv) {
    // Read before Qt's platform plugin takes it out of the environment.
    const QByteArray activationToken = SingleInstance::activationToken();
    const std::unique_ptr<QApplication> app(startGui(argc, argv));
    // A second start of the window brings the first one up and ends.
    SingleInstance instance;
    if (instance.handOver(activationToken)) return kExitChanged;
    Program program;
    instance.raiseOnActivation(program.window());
    instance.carryOutCommands(
        [&program](const std::string& command, int monitor, const std::string& file) {
            return runWindowCommand(program.commands(), command, monitor, file);
        });
    if (!program.start()) return program.exitCode();
    // Commands that came during the start-up run once the event loop does, in order.
    QTimer::singleShot(0, &instance, [&instance] { instance.commandsReady(); });
    return app->exec();
}

const WindowModule kModule = {
    runWindow,
    [](int& argc, char** argv) -> QCoreApplication* { return startGui(argc, argv); },
    [](const QString& title) -> Messenger* { return new QtMessenger(title); },
    []() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 0;
    },
};

}  // namespace

}  // namespace murivex

extern "C" __attribute__((visibility("default"))) const murivex::WindowModule*
murivexWindowModule() {
    return &murivex::kModule;
}
