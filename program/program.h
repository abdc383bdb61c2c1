// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "app/app_logic.h"
#include "app/environment.h"
#include "app/picture_decode.h"
#include "app/thumbnail_worker.h"
#include "program/program_environment.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/monitored_folders_dialog.h"
#include "ui/qt_messenger.h"

namespace murivex {

class MonitorWatch;
class TrayIcon;
class WallpaperBackend;

// The main window and the logic behind it, made and wired together over one
// environment: the picture list, the scan pump, the list commands, the session, the
// window and (once started) the monitored-folders dialog. The program builds it over
// the real services; the tests and benchmarks over their own. Needs a QApplication.
class Components {
  public:
    // Makes the window over the list and the messenger (a subclass, for a benchmark).
    using WindowFactory =
        std::function<std::unique_ptr<MainWindow>(PictureListModel& model, Messenger& messenger)>;

    // `decodePicture` reads the pictures of the list's hover thumbnails; none: no thumbnails.
    explicit Components(const AppEnvironment& env, const WindowFactory& makeWindow = {},
                        PictureDecodeFn decodePicture = {});
    ~Components();
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    // Made once, after the start-up: it reads the settings as the start-up left them.
    void createMonitoredFoldersDialog();

    PictureListModel& model() { return logic_.model(); }
    Session& session() { return logic_.session(); }
    ListCommands& commands() { return logic_.commands(); }
    MainWindow& window() { return *window_; }

  private:
    // Every connection between the window and the logic: the window's requests to the
    // commands and the session, their results back through the view.
    void connectComponents();
    // "мониторинг..." before the dialog exists does nothing.
    void runMonitoredFolders();
    // "Значок в трее": the icon as the settings say, its menu's commands, the close button
    // hiding the window while it shows.
    void connectTray();

    AppEnvironment env_;
    PictureDecodeFn decodePicture_;
    AppLogic logic_;
    // Declared before the window so that it outlives the hover tooltip on the window's
    // list, which asks it for thumbnails.
    std::unique_ptr<ThumbnailWorker> thumbnails_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MonitoredFoldersDialog> monitoredFolders_;
    std::unique_ptr<TrayIcon> tray_;
};

// The program with its window, assembled: creates the settings, the messenger and the
// wallpaper backend and the components over them. Everything lives until the program ends.
// Needs a QApplication. (The unattended run assembles its own, without widgets: see
// unattended.h.)
class Program {
  public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs the start-up sequence, creates the monitored-folders dialog and shows the
    // window. False when a close request (SIGTERM,
    // SIGHUP, SIGINT) came during start-up: what was found is saved and the program
    // ends with exitCode() instead of running its event loop.
    bool start();
    int exitCode();
    QWidget* window() { return &components_.window(); }
    ListCommands& commands() { return components_.commands(); }

  private:
    AppEnvironment environment();

    Settings settings_;
    QtMessenger messenger_;
    std::unique_ptr<WallpaperBackend> wallpaper_;
    Components components_;
    // Shows the picture again on monitors that changed, once the window runs.
    std::unique_ptr<MonitorWatch> monitorWatch_;
};

// "мониторинг...": shows the dialog modally and, however it was closed, refreshes
// the picture list.
void runMonitoredFoldersCommand(MonitoredFoldersDialog& dialog, Session& session);

}  // namespace murivex
