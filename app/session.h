// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include "app/environment.h"
#include "app/exit_status.h"

namespace murivex {

class ListCommands;
class ListFileKeeper;
class MainView;
class PictureListModel;
class ScanPump;

// The program's run around its window: the start-up, the refresh, the save when the
// window closes, and the exit status. Each sequence that meets an unexpected failure
// shows it as a platform error report and skips its remaining steps.
class Session : public QObject {
    Q_OBJECT
  public:
    Session(AppEnvironment env, PictureListModel& model, ListFileKeeper& keeper,
            ListCommands& commands, ScanPump& scan, QObject* parent = nullptr);

    void setView(MainView* view) { view_ = view; }

    // Loads the list (the list file, or the monitored folders scanned), puts the window
    // where it was, restores the dialogs' folders and, in an unattended run, applies a
    // random entry and asks the window to close. False when a step failed (already
    // reported); an unattended run then ends with kExitFailed.
    bool startUp();
    // "обновить": the list built again as at start-up; the window stays where it is.
    void refresh();
    // Saves the placement and the list (when the window closes, or the session manager
    // asks for the program's data). A list file changed on disk since the program read
    // or wrote it is kept, or the user is asked when the window's list changed too
    // (ListFileKeeper).
    void saveOnClose();
    // The program is closing (the window was closed, or a signal asked it to): a running
    // folder scan ends at its next entry and the start-up steps after it are skipped.
    void beginShutdown();
    bool shuttingDown() const { return shuttingDown_; }
    // The program's exit status (ExitStatus): non-zero after an unattended run that
    // did not change the wallpaper.
    int exitCode() const { return exitCode_; }

  signals:
    // The list is about to be built again (start-up and every refresh).
    void loadStarted();

  private:
    // The list file read, or the monitored folders scanned. False when the program began
    // closing during the scan: what was found stays for the save.
    bool loadList();
    void loadMonitoredFolders();
    // The steps after every load: the dialogs' folders and the menu's panel items.
    void restoreDialogsAndMenu();

    AppEnvironment env_;
    PictureListModel& model_;
    ListFileKeeper& keeper_;
    ListCommands& commands_;
    ScanPump& scan_;
    MainView* view_ = nullptr;
    int exitCode_ = kExitChanged;
    bool shuttingDown_ = false;
    // Set when the list file exists but could not be read: the save at close then
    // keeps that file unless the list was edited since.
    bool listLoadFailed_ = false;
    bool listEditedSinceLoad_ = false;
};

}  // namespace murivex
