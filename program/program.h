#pragma once

#include <memory>

#include "app/commands.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/monitored_folders_dialog.h"
#include "ui/qt_messenger.h"

namespace murivex {

class WallpaperBackend;

// The program assembled: creates the settings, the messenger, the wallpaper backend,
// the commands, the main window and the monitored-folders dialog, and wires them.
// Everything lives until the program ends. Needs a QApplication.
class Program {
  public:
    explicit Program(bool unattended);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs the start-up sequence, creates the monitored-folders dialog and shows the
    // window (kept hidden in unattended mode).
    void start();

  private:
    Commands::Environment environment();
    void connectComponents();

    bool unattended_;
    Settings settings_;
    QtMessenger messenger_;
    std::unique_ptr<WallpaperBackend> wallpaper_;
    Commands commands_;
    MainWindow window_;
    std::unique_ptr<MonitoredFoldersDialog> monitoredFolders_;
};

// "мониторинг...": shows the dialog modally and, however it was closed, refreshes
// the picture list.
void runMonitoredFoldersCommand(MonitoredFoldersDialog& dialog, Commands& commands);

}  // namespace murivex
