// SPDX-License-Identifier: MIT
#include <unistd.h>
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/exit_status.h"
#include "core/language.h"
#include "platform/decode/picture_decoder.h"
#include "platform/system/paths.h"
#include "platform/system/qt_path.h"
#include "platform/system/qt_platform.h"
#include "program/command_line.h"
#include "program/program.h"
#include "program/single_instance.h"
#include "program/unattended.h"
#include "ui/framework_translations.h"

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

// What every application object of the program gets.
void prepareApplication(QCoreApplication& app) {
    murivex::installFrameworkTranslations(app);
    murivex::installTextTranslation(app, murivex::textLanguageFor(QLocale::system()));
    // Only the name: a display name would be appended to every window's title.
    app.setApplicationName(murivex::pathToQString(murivex::programTitle()));
}

// The application object for windows and message boxes.
std::unique_ptr<QApplication> startGui(int& argc, char** argv) {
    previousHandler = qInstallMessageHandler(startUpMessageHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    app->setQuitOnLastWindowClosed(false);
    prepareApplication(*app);
    return app;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murivex;
    // Checked before argv reaches Qt, which may take "-platform" out of it.
    const CommandLineAction action = parseCommandLine(argc, argv);
    if (action == CommandLineAction::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (action == CommandLineAction::Version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    const bool unattended = action == CommandLineAction::Unattended;
    // Most pictures go through the decoder: it loads on the other core while Qt starts
    // and the list is read (or the monitored folders scanned), and takes its picture once
    // one is picked. Should the run end before that, it leaves with us.
    if (unattended) prestartDecoder();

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

    // Over a file-size limit a write fails with EFBIG like any other write error (the
    // report is shown and the program goes on) instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (unattended) {
        const int status = runUnattended(qtArgc, args.data(), {prepareApplication, startGui});
        releasePrestartedDecoder();
        return status;
    }

    // Read before Qt's platform plugin takes it out of the environment.
    const QByteArray activationToken = SingleInstance::activationToken();
    const std::unique_ptr<QApplication> app = startGui(qtArgc, args.data());
    // A second start of the window brings the first one up and ends.
    SingleInstance instance;
    if (instance.handOver(activationToken)) return kExitChanged;
    Program program(false);
    instance.raiseOnActivation(program.window());
    if (!program.start()) return program.exitCode();
    return app->exec();
}
