// SPDX-License-Identifier: MIT
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "platform/decode/picture_decoder.h"
#include "platform/system/paths.h"
#include "platform/system/qt_platform.h"
#include "program/application.h"
#include "program/command_line.h"
#include "program/unattended.h"
#include "program/window_channel.h"
#include "program/window_module.h"

int main(int argc, char** argv) {
    using namespace murivex;
    // Checked before argv reaches Qt, which may take "-platform" out of it.
    CommandLine line = parseCommandLine(argc, argv);
    const CommandLineAction action = line.action;
    if (action == CommandLineAction::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (action == CommandLineAction::Version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    if (action == CommandLineAction::Command) {
        if (!line.error.empty()) {
            std::fprintf(stderr, "murivex: %s\n", line.error.c_str());
            return kExitFailed;
        }
        if (line.command == WallpaperCommand::Current) return printCurrentWallpaper();
        // A relative name is the user's, from where the command was given.
        if (!line.file.empty() && line.file[0] != kPathSeparator) {
            char here[4096];
            if (::getcwd(here, sizeof here)) line.file = pathIn(here, line.file);
        }
        // The running window carries it out, so that its list, selection and counter
        // follow; a box it shows may keep the answer a while.
        if (line.file.find_first_of("\r\n") == std::string::npos) {
            if (const std::optional<int> status = sendToWindow(
                    windowCommandMessage(windowCommandName(line.command), line.monitor, line.file),
                    std::chrono::minutes(10))) {
                if (*status != kWindowGaveNoAnswer) return *status;
                std::fputs(
                    "murivex: the window took the command and has not answered in 10 "
                    "minutes (a box of its own may be waiting); it is not run again "
                    "here\n",
                    stderr);
                return kExitFailed;
            }
        }
    }
    if (action == CommandLineAction::Window) std::fputs(unknownArgumentsText(line).c_str(), stderr);
    const bool command = action == CommandLineAction::Command;
    const bool unattended = action == CommandLineAction::Unattended || command;
    // Most pictures go through the decoder: it loads on the other core while Qt starts
    // and the list is read (or the monitored folders scanned), and takes its picture once
    // one is picked. Should the run end before that, it leaves with us.
    if (unattended) prestartDecoder();

    const Environment environment = processEnvironment();
    const QtPlatformChoice platform =
        chooseQtPlatform(environment, qtPlatformInstalled, waylandDisplayReachable(environment));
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
        const int status = runUnattended(qtArgc, args.data(), {prepareApplication, windowModule},
                                         command ? &line : nullptr);
        releasePrestartedDecoder();
        return status;
    }
    const WindowModule* window = windowModule();
    return window ? window->runWindow(qtArgc, args.data()) : kExitNoWindowSystem;
}
