// SPDX-License-Identifier: MIT
#include "program/unattended.h"

#include <unistd.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/app_logic.h"
#include "app/exit_status.h"
#include "app/list_commands.h"
#include "app/main_view.h"
#include "core/history.h"
#include "core/messenger.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"
#include "platform/system/qt_path.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/wallpaper.h"
#include "platform/wallpaper/x11/screen.h"
#include "program/command_line.h"
#include "program/program_environment.h"
#include "program/signals.h"
#include "program/window_module.h"
#include "settings/settings.h"
#include "ui/main_window_geometry.h"

namespace murivex {

namespace {

// The main window's part in an unattended run, played without the window: it is never
// shown there, so all that counts of it is the placement it is given and saves at close.
class UnshownMainWindow : public MainView {
  public:
    WindowPlacement placement() const override { return placement_; }
    void applyPlacement(const WindowPlacement& p) override {
        placement_ = unshownMainWindowPlacement(p);
    }
    void setCounterText(const std::string&) override {}
    void setApplyButtonsEnabled(bool) override {}
    bool panelVisible() const override { return true; }
    void setShowPanelItemsVisible(bool) override {}
    void setCaption(const std::string&) override {}
    // No screen to refresh: a start-up scan looks for a close request 60 times a second.
    std::chrono::nanoseconds frameInterval() const override {
        return std::chrono::nanoseconds(1'000'000'000 / 60);
    }
    std::optional<std::string> choosePictureFile(const std::string&, bool) override {
        return std::nullopt;
    }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    void processEvents() override { QCoreApplication::processEvents(); }
    // The run ends by itself once the start-up is done.
    void postCloseRequest() override {}

  private:
    WindowPlacement placement_ = kMainWindowInitialGeometry;
};

// The message boxes, with the GUI application object made before the first one.
class MessengerStartingGui : public Messenger {
  public:
    MessengerStartingGui(std::function<const WindowModule&()> startGui, QString title)
        : startGui_(std::move(startGui)), title_(std::move(title)) {}

    void plain(const std::string& text) override { gui().plain(text); }
    void information(const std::string& text) override { gui().information(text); }
    bool confirm(const std::string& text) override { return gui().confirm(text); }
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override {
        return gui().input(caption, prompt, initial);
    }
    void platformError(const std::string& message) override { gui().platformError(message); }

  private:
    Messenger& gui() {
        const WindowModule& window = startGui_();
        if (!boxes_) boxes_.reset(window.makeMessenger(title_));
        return *boxes_;
    }

    std::function<const WindowModule&()> startGui_;
    QString title_;
    std::unique_ptr<Messenger> boxes_;
};

// A command of the command line shows no box: what one would say is logged, as a timer's
// run has nobody to answer it. A question is answered No (a list file changed on disk is
// kept as it is).
class LoggingMessenger : public Messenger {
  public:
    void plain(const std::string& text) override { log(text); }
    void information(const std::string& text) override { log(text); }
    bool confirm(const std::string& text) override {
        log(text + " (answered No: no window)");
        return false;
    }
    std::optional<std::string> input(const std::string&, const std::string&,
                                     const std::string&) override {
        return std::nullopt;
    }
    void platformError(const std::string& message) override { log(platformErrorText(message)); }

  private:
    static void log(const std::string& text) { qCWarning(lcWallpaper, "%s", text.c_str()); }
};

// The picture a command shows, and the ones tried after it when it fails: five in all.
constexpr int kCommandAttempts = 5;

}  // namespace

const char* windowCommandName(WallpaperCommand command) {
    switch (command) {
        case WallpaperCommand::Next:
            return "next";
        case WallpaperCommand::Previous:
            return "previous";
        case WallpaperCommand::Set:
            return "set";
        case WallpaperCommand::Restore:
            return "restore";
        case WallpaperCommand::Favourite:
            return "favourite";
        case WallpaperCommand::Ban:
            return "ban";
        case WallpaperCommand::Current:
        case WallpaperCommand::None:
            break;
    }
    return "";
}

int runWindowCommand(ListCommands& commands, const std::string& command, int monitor,
                     const std::string& file) {
    if (command == "next") return commands.applyNext(kCommandAttempts);
    if (command == "previous") return commands.applyPrevious(kCommandAttempts);
    if (command == "set") return commands.applyFile(file, monitor);
    if (command == "restore") return commands.applyRestore();
    if (command == "favourite") return commands.markShown(EntryMark::favourite, monitor);
    if (command == "ban") return commands.markShown(EntryMark::banned, monitor);
    return kExitFailed;
}

namespace {

class UnattendedRun {
  public:
    UnattendedRun(int& argc, char** argv, const ApplicationMakers& makers,
                  const CommandLine* command)
        : argc_(argc),
          argv_(argv),
          makers_(makers),
          command_(command),
          core_(makeCore(argc, argv, makers)),
          settings_(Settings::forProgram()),
          messenger_([this]() -> const WindowModule& { return startGui(); },
                     pathToQString(programTitle())) {
        // The depth Qt would report for the screen, over the X11 backend's connection when
        // it is the one chosen. No X server there (a Wayland session without XWayland, or a
        // display that does not answer): Qt's GUI starts now, as it always did, and says
        // what it can or cannot use.
        wallpaper_ = makeWallpaperBackend({.runEndsAfterChange = true, .screenDepth = &xDepth_});
        if (xDepth_ == 0) xDepth_ = rootWindowDepth({});
        if (xDepth_ == 0) startGui();
    }

    int run() {
        const int depth = gui_ ? makers_.window()->screenDepth() : xDepth_;
        Messenger& messenger = command_ ? static_cast<Messenger&>(logOnly_) : messenger_;
        AppEnvironment env = programEnvironment(settings_, messenger, *wallpaper_, true, depth);
        if (command_) {
            env.unattendedAction = [line = command_](ListCommands& c) {
                return static_cast<ExitStatus>(runWindowCommand(c, windowCommandName(line->command),
                                                                line->monitor, line->file));
            };
        }
        AppLogic logic(env);
        logic.setView(&window_);
        session_ = &logic.session();
        // Before the start-up scan: a log-off during a long scan still saves what was found.
        installCloseSignals([this] { close(); });
        session_->startUp();
        close();
        return closedWith_;
    }

  private:
    static std::unique_ptr<QCoreApplication> makeCore(int& argc, char** argv,
                                                      const ApplicationMakers& makers) {
        auto core = std::make_unique<QCoreApplication>(argc, argv);
        makers.prepare(*core);
        return core;
    }

    // The core application object gives way to the GUI one (once), from the window part.
    const WindowModule& startGui() {
        const WindowModule* window = makers_.window();
        if (!window) {  // the cause is on standard error
            std::fflush(stderr);
            ::_exit(kExitNoWindowSystem);
        }
        if (gui_) return *window;
        core_.reset();
        gui_.reset(window->startGui(argc_, argv_));
        if (session_) installCloseSignals([this] { close(); });
        return *window;
    }

    // What the window's close did: everything saved once, the exit status taken then,
    // and a message box still open ends.
    void close() {
        if (closed_) return;
        closed_ = true;
        session_->beginShutdown();
        session_->saveOnClose();
        closedWith_ = session_->exitCode();
        QCoreApplication::exit(closedWith_);
    }

    int& argc_;
    char** argv_;
    const ApplicationMakers& makers_;
    const CommandLine* command_;
    std::unique_ptr<QCoreApplication> core_;
    std::unique_ptr<QCoreApplication> gui_;
    int xDepth_ = 0;
    Settings settings_;
    MessengerStartingGui messenger_;
    LoggingMessenger logOnly_;
    std::unique_ptr<WallpaperBackend> wallpaper_;
    UnshownMainWindow window_;
    Session* session_ = nullptr;
    bool closed_ = false;
    int closedWith_ = 0;
};

}  // namespace

int runUnattended(int& argc, char** argv, const ApplicationMakers& makers,
                  const CommandLine* command) {
    UnattendedRun run(argc, argv, makers, command);
    return run.run();
}

int printCurrentWallpaper() {
    for (const std::string& line : History(userStateFolder()).current().lines())
        std::printf("%s\n", line.c_str());
    return kExitChanged;
}

}  // namespace murivex
