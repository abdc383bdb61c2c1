/*
 * Runs the picture list from start-up to shutdown and carries out the window's commands on it.
 * creationSequence fills model_ from the monitored folders or the list file, restores settings
 * and, in an unattended run, picks a picture and asks the window to close. User commands change
 * model_ or send an entry through applyEntry to the wallpaper backend, and show the result through
 * view_, which may be null. guarded turns a PlatformError into a report, so a failing step ends
 * its command with a message. The load and edit marks set along the way tell closeQuery whether to
 * write the list file.
 */
#include "app/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "app/main_view.h"
#include "core/apply_wallpaper.h"
#include "core/counter.h"
#include "core/list_file.h"
#include "core/random_pick.h"
#include "core/scanner.h"
#include "platform/system/desktop_services.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"

namespace murivex {

namespace {

std::string joinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == kPathSeparator) return dir + name;
    return dir + kPathSeparator + name;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Commands::Commands(Environment env, QObject* parent)
    : QObject(parent), env_(std::move(env)), seedSource_(timeOfDaySeed), opener_(openWithDesktop) {
    pictureDialogFolder_ = env_.dialogFolder;
    folderDialogFolder_ = env_.dialogFolder;
    // Any of these three signals marks the list as edited, whatever caused it. A load goes through
    // the same model, so creationSequence clears the mark once loading is done.
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { listEditedSinceLoad_ = true; });
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this] { listEditedSinceLoad_ = true; });
    connect(&model_, &QAbstractItemModel::modelReset, this,
            [this] { listEditedSinceLoad_ = true; });
}

std::string Commands::listFilePath() const {
    return joinPath(env_.programDirectory, kListFileName);
}
std::string Commands::bitmapPath() const {
    return joinPath(env_.programDirectory, kConvertedBitmapName);
}

// Other exception types pass through to the caller. A return inside f counts as finishing, so an
// early exit still gives true.
bool Commands::guarded(const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const PlatformError& e) {
        env_.messenger->platformError(e.what());
        return false;
    }
}

// With monitoring on, the list file is not read here; the folders supply the list. A refresh skips
// the window placement and the unattended pick, which belong to start-up.
bool Commands::creationSequence(bool refresh) {
    emit creationStarted();
    bool ok = guarded([&] {
        Settings& s = *env_.settings;
        if (readMonitoringEnabled(s)) {
            loadMonitoredFolders();
            if (shuttingDown_) return;  // closed mid-scan: what was found is saved already
        } else {
            // Loading goes into a local list first, so a failed read leaves model_ as it was.
            PictureList loaded;
            const std::string path = listFilePath();
            if (fileExists(path)) {
                try {
                    loadListFile(path, loaded);
                } catch (const PlatformError&) {
                    listLoadFailed_ = true;
                    // Clears the mark that refresh may have set by emptying the model; otherwise
                    // closeQuery would take that for an edit and go on to save over the file that
                    // could not be read.
                    listEditedSinceLoad_ = false;
                    throw;
                }
                model_.replace(std::move(loaded));
            }
            // Also reached when there is no file: that is not a failure, so closeQuery goes on to
            // save.
            listLoadFailed_ = false;
        }
        listEditedSinceLoad_ = false;
        if (!refresh && view_) view_->applyPlacement(readMainWindowPlacement(s));
        folderDialogFolder_ = readFolderDialogFolder(s, env_.dialogFolder);
        pictureDialogFolder_ = readPictureDialogFolder(s, env_.dialogFolder);
        if (view_ && view_->panelVisible()) view_->setShowPanelItemsVisible(false);
        if (env_.unattended && !refresh) {
            exitCode_ = randomPickSteps();
            if (view_) view_->postCloseRequest();
        }
    });
    if (!ok && env_.unattended && !refresh) {
        // Never keep running unseen: end with a failure status once the report is answered.
        exitCode_ = kExitFailed;
        if (view_) view_->postCloseRequest();
    }
    return ok;
}

void Commands::loadMonitoredFolders() {
    Settings& s = *env_.settings;
    for (int i = 0;; ++i) {
        std::string dir = readMonitoredFolder(s, i);
        // The first empty folder ends the numbering: with 0, 1 and 3 set, 3 is not reached.
        // Shutdown is tested again before each scan, as events handled during the previous one may
        // have started the closing.
        if (dir.empty() || shuttingDown_) break;
        scanFolder(dir);
        refreshCounter();
    }
}

void Commands::refresh() {
    model_.clear();
    if (creationSequence(true)) refreshCounter();
}

bool Commands::closeQuery() {
    // The result of guarded is not used: a failed save is reported and the window may still close.
    guarded([&] {
        writeMainWindowPlacement(*env_.settings, view_ ? view_->placement() : WindowPlacement{});
        if (listLoadFailed_ && !listEditedSinceLoad_) return;  // keep the unreadable file
        saveListFileAtShutdown(listFilePath(), model_.list());
    });
    return true;
}

void Commands::refreshCounter() {
    if (view_) view_->setCounterText(counterText(model_.size(), model_.selection()));
}

void Commands::windowActivated() {
    if (activatedOnce_) return;
    activatedOnce_ = true;
    refreshCounter();
}

bool Commands::applyEntry(const std::string& entry) {
    ConvertOptions options;
    options.reduceColors = env_.reduceColors;
    bool accepted = applyWallpaper(entry, bitmapPath(), *env_.wallpaper, *env_.messenger, options);
    // The signal goes out even when the desktop refused the picture, but not when applyWallpaper
    // throws.
    emit applied(entry);
    return accepted;
}

void Commands::applyEntryAt(std::size_t index) {
    if (index < model_.size()) applyEntry(model_.entry(index));
}

void Commands::applySelected() {
    std::string entry;
    if (!model_.selectedEntry(&entry)) return;
    if (view_) view_->setApplyButtonsEnabled(true);
    guarded([&] { applyEntry(entry); });
}

void Commands::userSelected(long long row) {
    model_.setSelection(row);
    // Reads the selection back from the model instead of relying on row, so the buttons follow
    // what the model accepted.
    bool selected = model_.selection() >= 0;
    if (view_) view_->setApplyButtonsEnabled(selected);
    if (oneClick_) {
        std::string entry;
        if (model_.selectedEntry(&entry)) {
            if (!guarded([&] { applyEntry(entry); })) return;
        }
    }
    refreshCounter();
}

void Commands::selectByProgram(std::size_t index) {
    model_.setSelection(static_cast<long long>(index));
}

void Commands::addFile() {
    guarded([&] {
        std::string initial = readPictureDialogFolder(
            *env_.settings, env_.dialogFolder + std::string(1, kPathSeparator));
        pictureDialogFolder_ = initial;
        std::optional<std::string> chosen =
            view_ ? view_->choosePictureFile(initial) : std::optional<std::string>();
        if (chosen) {
            if (fitsListFile(*chosen))
                model_.append(*chosen);
            else
                env_.messenger->information(kNameWithLineBreak);
            // Keeps the trailing separator: with "/" as the separator, "/home/a/b.jpg" gives
            // "/home/a/". Without a separator rfind gives npos, which plus 1 wraps to 0 and leaves
            // an empty folder.
            std::string folder = chosen->substr(0, chosen->rfind(kPathSeparator) + 1);
            writePictureDialogFolder(*env_.settings, folder);
        }
        refreshCounter();
    });
}

void Commands::scanFolder(const std::string& folder) {
    // After the entries of a subfolder listing the scan hands over to the window: the
    // entries found so far join the list (in one insertion), the caption names the
    // entry reached, and pending events run, so the window stays responsive and a
    // command started meanwhile runs on the list as it stands. That round costs far
    // more than reading an entry (an idle round of events alone costs about as much
    // as listing twenty files, and the view lays the whole list out again after an
    // insertion), so it comes at most once a screen refresh, never sooner than the
    // user could see it, and further apart while the rounds themselves grow slow with
    // a long list (at most a fifth of the time goes to them). The last caption, the
    // plain one, is always shown at the end.
    using Clock = std::chrono::steady_clock;
    PictureList found;
    auto flush = [&] {
        if (found.empty()) return;
        model_.appendAll(found);
        found.clearKeepingMemory();
    };
    const Clock::duration frame = view_ ? view_->frameInterval() : Clock::duration::zero();
    Clock::time_point nextRound = Clock::now() + frame;
    ScanHooks hooks;
    hooks.append = [&](const std::string& e) { found.append(e); };
    hooks.progress = [&](const ScanProgress& progress) {
        // Without a view there is nothing to show, so the entries wait in found for the last
        // flush.
        if (!view_) return;
        const Clock::time_point start = Clock::now();
        if (start < nextRound) return;
        flush();
        view_->setCaption(progress.caption());
        view_->processEvents();
        const Clock::time_point end = Clock::now();
        // With a 16 ms frame, a round of 2 ms gives max(16, 10), so the next may start 16 ms after
        // this one did; a round of 10 ms gives max(16, 50), so it waits until 50 ms.
        nextRound = std::max(start + frame, end + 4 * (end - start));
    };
    hooks.stop = [this] { return shuttingDown_; };
    bool recursive = readMonitoringRecursive(*env_.settings);
    murivex::scanFolder(folder, recursive, hooks);
    // Brings in what was found since the last round, also after the stop hook ended the scan.
    flush();
    if (view_) view_->setCaption(kWindowCaption);
}

void Commands::addFolder() {
    guarded([&] {
        std::optional<std::string> chosen =
            view_ ? view_->chooseFolder(folderDialogFolder_) : std::optional<std::string>();
        if (chosen) {
            folderDialogFolder_ = *chosen;
            scanFolder(*chosen);
            writeFolderDialogFolder(*env_.settings, *chosen);
        }
        refreshCounter();
    });
}

void Commands::deleteSelected() {
    int i = model_.selection();
    if (i >= 0) model_.removeAt(static_cast<std::size_t>(i));
    refreshCounter();
}

void Commands::deleteByKey() {
    // Taken before the removal, which may change the selection; rowAfterDeleteKey needs the old
    // row and the new size.
    long long i = model_.selection();
    deleteSelected();
    model_.setSelection(rowAfterDeleteKey(i, static_cast<long long>(model_.size())));
}

void Commands::clearList() {
    if (!env_.messenger->confirm("Вы уверены, что хотите очистить список?")) return;
    model_.clear();
    refreshCounter();
}

void Commands::copySelectedPath() {
    std::string entry;
    if (model_.selectedEntry(&entry)) setClipboardText(entry);
}

ExitStatus Commands::randomPickSteps() {
    std::size_t n = model_.size();
    if (n == 0) {
        env_.messenger->plain("Дык, у вас тут нету ничего!");
        return kExitEmptyList;
    }
    long long s = model_.selection();
    // Seeded anew for each pick, so a fixed seed source starts the engine from the same state each
    // time.
    engine_.seed(seedSource_());
    std::size_t r = pickRandomIndex(n, s, engine_);
    // Selected before applying, so the row stays chosen even if applyEntry throws or the desktop
    // refuses the picture.
    model_.setSelection(static_cast<long long>(r));
    bool accepted = applyEntry(model_.entry(r));
    refreshCounter();
    return accepted ? kExitChanged : kExitRefused;
}

void Commands::randomPick() {
    guarded([&] { randomPickSteps(); });
}

void Commands::openListInEditor() {
    guarded([&] {
        // Saved first, so the editor opens the list as it stands now; a PlatformError while saving
        // skips the opener.
        saveListFile(listFilePath(), model_.list());
        opener_(listFilePath());
    });
}

void Commands::showAutostartHint() {
    // Word for word as the program has always shown it, Windows example path included.
    env_.messenger->plain(std::string(25, ' ') +
                          "Для того, чтобы при запуске компа менялся фон,\n\r"
                          "в автозагрузку надо прописать ярлык типа: "
                          "\"C:\\...\\murivex.exe -random_and_quit\"");
}

void Commands::showAbout() {
    env_.messenger->plain(
        "Murivex v. " MURIVEX_VERSION
        "\n\r"
        "Автор: команда Murivex.\n\r"
        "Программа распространяется как есть, исходные тексты можно получить у автора.\n\r"
        "Связь: через трекер задач проекта Murivex.");
}

}  // namespace murivex
