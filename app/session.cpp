// SPDX-License-Identifier: MIT
#include "app/session.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdint>

#include "app/list_commands.h"
#include "app/list_file_keeper.h"
#include "app/main_view.h"
#include "app/run_or_report.h"
#include "app/scan_pump.h"
#include "core/list_file.h"
#include "core/picture_list_model.h"
#include "settings/program_settings.h"

namespace murivex {

namespace {

// Follows symbolic links and accepts a folder too; a stat that fails for whatever reason counts as
// no file.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Session::Session(AppEnvironment env, PictureListModel& model, ListFileKeeper& keeper,
                 ListCommands& commands, ScanPump& scan, QObject* parent)
    : QObject(parent),
      env_(std::move(env)),
      model_(model),
      keeper_(keeper),
      commands_(commands),
      scan_(scan) {
    // These handlers can't tell a user's edit from the loading itself, which is why loadList
    // lowers the flag once it is done.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { listEditedSinceLoad_ = true; });
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this] { listEditedSinceLoad_ = true; });
    connect(&model_, &QAbstractItemModel::modelReset, this,
            [this] { listEditedSinceLoad_ = true; });
}

bool Session::startUp() {
    emit loadStarted();
    const bool ok = runOrReport(*env_.messenger, [&] {
        // This return ends the lambda normally, so ok is true and startUp reports success although
        // the later steps were skipped.
        if (!loadList()) return;  // closed mid-scan: what was found is saved already
        if (view_) view_->applyPlacement(readMainWindowPlacement(*env_.settings));
        restoreDialogsAndMenu();
        if (env_.unattended) {
            exitCode_ =
                env_.unattendedAction ? env_.unattendedAction(commands_) : commands_.applyRandom();
            if (view_) view_->postCloseRequest();
        }
    });
    if (!ok && env_.unattended) {
        // Never keep running unseen: end with a failure status once the report is answered.
        exitCode_ = kExitFailed;
        if (view_) view_->postCloseRequest();
    }
    return ok;
}

void Session::refresh() {
    model_.clear();
    emit loadStarted();
    const bool ok = runOrReport(*env_.messenger, [&] {
        if (!loadList()) return;
        restoreDialogsAndMenu();
    });
    if (ok) commands_.refreshCounter();
}

bool Session::loadList() {
    if (readMonitoringEnabled(*env_.settings)) {
        // These folders most likely give about the list they gave last time, which the list
        // file holds: room for that much at once (within reason) instead of regrowing the
        // list as a large scan fills it.
        constexpr std::uint64_t kMostReserved = std::uint64_t{256} << 20;
        // The keeper must note the file before the scan starts. The reservation is capped: a 40
        // MiB file asks for its own size, a 300 MiB one for 268435456.
        if (const ListFileState& last = keeper_.builtFromFolders(); last.exists)
            model_.reserve(static_cast<std::size_t>(std::min(last.size, kMostReserved)));
        loadMonitoredFolders();
        if (shuttingDown_) return false;
    } else {
        // Read into a local list first, so a load that throws leaves the model as it was.
        PictureList loaded;
        ListFileState state;
        const std::string path = env_.listFilePath();
        if (fileExists(path)) {
            try {
                loadListFile(path, loaded, &state);
            } catch (const PlatformError&) {
                listLoadFailed_ = true;
                // The clear in refresh may have raised this flag. Left up, it would make
                // saveOnClose take the emptied list for an edit and pass it to the keeper despite
                // the failed read.
                listEditedSinceLoad_ = false;
                throw;
            }
            model_.replace(std::move(loaded));
        }
        // Without a file the keeper gets a default state, and the model is not replaced.
        keeper_.loaded(state);
        listLoadFailed_ = false;
    }
    listEditedSinceLoad_ = false;
    return true;
}

void Session::loadMonitoredFolders() {
    // Folders are read by index up to the first empty one: with 0, 1 and 3 set, folder 3 is not
    // scanned. Shutdown is tested on each turn because a scan processes window events, during
    // which beginShutdown can run.
    for (int i = 0;; ++i) {
        std::string dir = readMonitoredFolder(*env_.settings, i);
        if (dir.empty() || shuttingDown_) break;
        scan_.scanFolder(dir);
        commands_.refreshCounter();
    }
}

void Session::restoreDialogsAndMenu() {
    commands_.restoreDialogFolders();
    commands_.restorePlacementChoice();
    if (view_ && view_->panelVisible()) view_->setShowPanelItemsVisible(false);
}

void Session::saveOnClose() {
    runOrReport(*env_.messenger, [&] {
        writeMainWindowPlacement(*env_.settings, view_ ? view_->placement() : WindowPlacement{});
        // After a failed load with no edit since, the window's list doesn't stand for the file's
        // content, so it isn't saved. The placement above is written either way.
        if (listLoadFailed_ && !listEditedSinceLoad_) return;  // keep the unreadable file
        keeper_.save(true);
    });
}

void Session::beginShutdown() {
    // Both are needed: stop ends the scan in progress, while this flag keeps loadMonitoredFolders
    // from starting the next folder and makes loadList return false.
    shuttingDown_ = true;
    scan_.stop();
}

}  // namespace murivex
