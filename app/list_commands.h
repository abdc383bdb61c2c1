// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/environment.h"
#include "app/exit_status.h"
#include "app/list_undo.h"
#include "core/apply_wallpaper.h"
#include "core/history.h"
#include "core/marks.h"
#include "platform/decode/picture_decoder.h"
#include "platform/wallpaper/placement.h"
#include "platform/wallpaper/wallpaper.h"

namespace murivex {

class ListFileKeeper;
class MainView;
class PictureListModel;
class ScanPump;

// What the window's controls do: edit the picture list, apply its entries as the
// wallpaper, and show the program's notes. Each command that meets an unexpected failure
// shows it as a platform error report and ends at the failing step.
class ListCommands : public QObject {
    Q_OBJECT
  public:
    ListCommands(AppEnvironment env, PictureListModel& model, ListFileKeeper& keeper,
                 ScanPump& scan, QObject* parent = nullptr);

    void setView(MainView* view) { view_ = view; }

    // The picture dialog's and the folder dialog's starting folders.
    const std::string& pictureDialogFolder() const { return pictureDialogFolder_; }
    const std::string& folderDialogFolder() const { return folderDialogFolder_; }
    // Start-up and refresh: both folders as the settings hold them.
    void restoreDialogFolders();

    // Applies a random entry other than the selected one and selects it (the program's
    // selection: the buttons stay as they are). kExitChanged, kExitEmptyList (the list
    // is empty: said so) or kExitRefused (the desktop refused it: said so); a failure is
    // thrown as PlatformError for the caller.
    // With `avoid`, the entries given (those shown now on some monitor) are not picked for
    // any monitor while the list has enough others.
    ExitStatus applyRandom(const std::vector<std::string>& avoid = {});
    // Applies the entry at index (a slideshow step); a failure is thrown as PlatformError
    // for the caller.
    void applyEntryAt(std::size_t index);
    void refreshCounter();

    // Seam for tests: the random engine's seed (the clock by default).
    void setSeedSource(std::function<std::uint32_t()> source) { seedSource_ = std::move(source); }
    // Seam for tests: what opens the list file in an editor.
    void setOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
    // The opener the program uses: the desktop's program for text files (xdg-open); when
    // there is none, or it fails, an information box says why.
    void useDesktopOpener();

    // Copies the selected entry to the clipboard. Not a slot: the meta-object would
    // bring it, and with it Qt Gui, into a program that never shows the window.
    void copySelectedPath();

  public slots:
    void applySelected();  // "Сделать", double click
    // The user chose a row (click or key in the list): selects it and, with one click
    // on, applies it; enables the apply buttons by the selection; refreshes the counter.
    void userSelected(long long row);
    void setOneClick(bool on) { oneClick_ = on; }
    void addFile();
    void addFolder();
    void deleteSelected();
    void deleteByKey();
    void clearList();
    // "Отменить", Ctrl+Z: the last delete or clear taken back (ListUndo).
    void undoLastEdit();
    void randomPick();
    void openListInEditor();
    // "в автозагрузку": the hint, then the offer to switch this user's log-on entry on
    // (or off, when there is one).
    void showAutostartHint();
    void showAbout();
    void windowActivated();  // the counter is refreshed on the first activation only
    // The pop-up's placement items: each stores the choice, shows it in the menu and
    // applies the entry applied last in this run again, when there is one, so the choice
    // shows at once.
    void choosePlacementMode(PlacementMode mode);
    void chooseBackgroundColor();
    void setPerMonitor(bool on);
    // "Фото как снято": stored, and the last wallpaper of this run applied again with it.
    void setAsShot(bool on);
    // "Без повторов": stored; the next random pick follows it.
    void setShuffle(bool on);
    // "Плавная смена": on stores kMenuTransitionMs, off 0 (a cut).
    void setTransition(bool on);
    // "В избранное" / "Убрать из избранного": the selected entry's favourite mark, switched.
    void toggleFavourite();
    // "Больше не показывать", checked or not: the selected entry banned, or banned no more.
    void setBanned(bool on);
    // "Только избранное": stored; the next pick follows it.
    void setOnlyFavourites(bool on);
    // "Светлая и тёмная": stored, the last wallpaper of this run applied again with it, and
    // the desktop's style watched while it is on.
    void setLightDark(bool on);
    // The desktop's style changed: the last wallpaper of this run again, when light and
    // dark pairs are on (a pair then shows its other variant).
    void colorSchemeChanged();

    // "Назад" and "Вперёд": the change before (or after) the one the history is at is shown
    // again, without a record of its own, and its entry (the first monitor's) selected
    // when the list has it. Nothing happens at either end of the history.
    void historyBack() { stepHistory(-1); }
    void historyForward() { stepHistory(1); }
    // Start-up and refresh: the menu's placement items as the settings hold them.
    void restorePlacementChoice();

  signals:
    // Every applied entry.
    void applied(const std::string& entry);

  public:
    // One step through the history (steps < 0: back): kExitChanged when a change was
    // shown, kExitEmptyList when there is none that far, kExitRefused or kExitFailed (shown
    // through the messenger) when showing it failed.
    ExitStatus stepHistory(int steps);
    History& history() { return history_; }

    // The commands of a run without the window, which shows no box: what fails goes to the
    // messenger and, for a picture, the log (murivex.wallpaper) with its cause, and the next
    // picture is tried, `attempts` in all.
    // "--next": a random entry, never the one the history says is shown (as applyRandom
    // with that one selected).
    ExitStatus applyNext(int attempts);
    // "--previous": the change before the history's position; when it fails, the one
    // before that.
    ExitStatus applyPrevious(int attempts);
    // "--set FILE": the file (listed or not) on every monitor, or on `monitor` alone.
    ExitStatus applyFile(const std::string& file, int monitor);
    // "--restore": what the history says the desktop shows, again (not a new change).
    ExitStatus applyRestore();
    // "--favourite", "--ban": the picture the history says is shown (on `monitor`, or the
    // first one) given the mark. kExitEmptyList when the history knows none there,
    // kExitFailed when the mark could not be stored (logged).
    ExitStatus markShown(EntryMark mark, int monitor);

    // Whether the slideshow may show row `row`: not banned and, with "Только избранное", a
    // favourite.
    bool mayShow(std::size_t row);
    EntryMarks& marks() { return marks_; }

    // The monitors changed (one added, removed or resized): where the desktop's own setting
    // does not follow by itself (WallpaperBackend::followsMonitorChanges), what the
    // history says each monitor shows is shown again, and a monitor it knows nothing of
    // gets the first monitor's picture. No new change (no record, no hook) and no box: what
    // fails is logged. kExitEmptyList when there is nothing to show again.
    ExitStatus showAgainOnMonitors();

  private:
    // Whether a change goes into the history: every new one does; a step through the
    // history does not; the same picture again (a placement chosen) is no change at all
    // (no history, no OnChange hook).
    enum class Record { yes, no, same };
    // True when the desktop took the picture.
    bool applyEntry(const std::string& entry, Record record = Record::yes);
    // A picture for each monitor (an empty entry keeps that monitor's).
    bool applyEntries(const std::vector<std::string>& entries, Record record = Record::yes);
    void applyLastAgain();
    // After every change the desktop took: the history (when `record`) and the OnChange
    // hook, the one place both are reached from.
    void changed(const std::vector<ShownPicture>& shown, Record record = Record::yes);
    // Selects the first entry of the list with these bytes, when there is one.
    void selectFirst(const std::string& entry);
    // The rows a pick may give, in order: every row but the banned ones, and with "Только
    // избранное" the favourites only. Nothing (every row may be picked, as without marks)
    // when no mark is set and the switch is off.
    std::optional<std::vector<std::size_t>> pickableRows();
    // The selected entry given the mark, stored and shown.
    void markSelected(EntryMark mark);
    // The monitors when each is to get a picture of its own: "Разные картинки на мониторах"
    // is on and the desktop tells more than one apart; empty otherwise.
    std::vector<WallpaperMonitor> perMonitorTargets();
    // "Monitoring/AllFormats": every format is converted for the desktop (see conversionFor).
    bool convertsAllFormats() const;
    // How the entries are decoded: the display, as taken, the drawing box.
    DecodeRequest decodeOptions(const std::vector<std::string>& entries, bool allFormats) const;
    // Read at every picture, as the decode's options are.
    PictureChoice pictureChoice() const;
    // The one the window is on (by its screen's name, else its centre); the first otherwise.
    std::size_t windowMonitor(const std::vector<WallpaperMonitor>& monitors) const;
    // The watch of the desktop's style while light and dark pairs are on and the window is
    // shown; none otherwise.
    void followColorScheme(bool on);
    // After `entry` was shown while the window runs: when it is a timed background that the
    // desktop does not play itself, the same entry again when its next picture comes; no
    // such change for any other entry.
    void followTimedBackground(const std::string& entry);

    AppEnvironment env_;
    PictureListModel& model_;
    ListFileKeeper& keeper_;
    ScanPump& scan_;
    MainView* view_ = nullptr;
    bool oneClick_ = true;
    bool activatedOnce_ = false;
    std::string pictureDialogFolder_;
    std::string folderDialogFolder_;
    std::optional<std::string> lastApplied_;
    std::function<std::uint32_t()> seedSource_;
    std::function<bool(const std::string&)> opener_;
    std::mt19937 engine_;
    History history_;
    EntryMarks marks_;
    ListUndo undo_;
    std::unique_ptr<QObject> schemeWatch_;
    QTimer* timedChange_ = nullptr;
};

}  // namespace murivex
