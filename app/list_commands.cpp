// SPDX-License-Identifier: MIT
#include "app/list_commands.h"

#include <QPointer>
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "app/autostart_entry.h"
#include "app/list_file_keeper.h"
#include "app/main_view.h"
#include "app/run_or_report.h"
#include "app/scan_pump.h"
#include "core/apply_wallpaper.h"
#include "core/change_hook.h"
#include "core/change_lock.h"
#include "core/counter.h"
#include "core/language.h"
#include "core/list_file.h"
#include "core/picture_formats.h"
#include "core/picture_list_model.h"
#include "core/random_pick.h"
#include "core/shuffle.h"
#include "core/texts.h"
#include "core/timed_background.h"
#include "platform/system/desktop_services.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"
#include "platform/system/version.h"
#include "platform/wallpaper/color_scheme.h"
#include "platform/wallpaper/log.h"
#include "settings/program_settings.h"

namespace murivex {

// Carries out the commands on the picture list: choosing entries, putting them on the desktop,
// marking and deleting them, and stepping through what was shown before. The showing commands read
// the settings afresh, prepare a DecodeRequest and hand the entries to applyWallpaper or
// applyWallpapers; a Record value then decides whether an accepted change enters the history and
// runs the change hook. lastApplied_ keeps the entry that a changed setting, a new colour scheme
// or the timer shows again, and is reset when a pick or step gives the monitors pictures of their
// own. Window commands run inside runOrReport, while commands such as applyNext and applyFile
// return an ExitStatus.
ListCommands::ListCommands(AppEnvironment env, PictureListModel& model, ListFileKeeper& keeper,
                           ScanPump& scan, QObject* parent)
    : QObject(parent),
      env_(std::move(env)),
      model_(model),
      keeper_(keeper),
      scan_(scan),
      pictureDialogFolder_(env_.dialogFolder),
      folderDialogFolder_(env_.dialogFolder),
      seedSource_(timeOfDaySeed),
      opener_(),
      history_(env_.stateFolder),
      marks_(env_.stateFolder),
      undo_(model) {
    timedChange_ = new QTimer(this);
    timedChange_->setSingleShot(true);
    connect(timedChange_, &QTimer::timeout, this, [this] {
        // Looked up when the timer fires, not captured when it was started, so the entry shown
        // again is the latest one. After a change that reset it there is nothing to repeat.
        if (!lastApplied_) return;
        qCDebug(lcWallpaper, "the timed background's next picture");
        runOrReport(*env_.messenger, [&] { applyLastAgain(); });
    });
    useDesktopOpener();
    // Read before the model gets the pointer, so the model starts with the stored marks.
    marks_.refresh();
    model_.setMarks(&marks_);
    connect(&undo_, &ListUndo::changed, this, [this] {
        if (view_) view_->setUndoAvailable(undo_.canUndo());
    });
}

void ListCommands::useDesktopOpener() {
    opener_ = [this](const std::string& path) {
        // The answer may come after this object is gone (a test's, at the end of the run).
        QPointer<ListCommands> self(this);
        return openWithDesktop(path, [self](const DesktopOpenFailure& failure) {
            if (!self) return;
            self->env_.messenger->information(
                translatedUtf8(failure.noProgram ? kNoEditor : kEditorFailed) + failure.cause);
        });
    };
}

void ListCommands::restoreDialogFolders() {
    folderDialogFolder_ = readFolderDialogFolder(*env_.settings, env_.dialogFolder);
    pictureDialogFolder_ = readPictureDialogFolder(*env_.settings, env_.dialogFolder);
}

void ListCommands::refreshCounter() {
    if (view_) view_->setCounterText(counterText(model_.size(), model_.selection()));
}

void ListCommands::windowActivated() {
    if (activatedOnce_) return;
    activatedOnce_ = true;
    refreshCounter();
}

// An empty result tells the callers to treat the desktop as one: the setting is off, or fewer than
// two monitors are reported. Otherwise the order of the result is the order in which applyEntries
// expects its entries.
std::vector<WallpaperMonitor> ListCommands::perMonitorTargets() {
    if (!readWallpaperPerMonitor(*env_.settings)) return {};
    std::vector<WallpaperMonitor> monitors = env_.wallpaper->monitors();
    if (monitors.size() < 2) return {};
    return monitors;
}

// Tries the screen's name first, then the monitor that holds the window's centre, and falls back
// to the first monitor when neither matches or there is no view. The caller must pass a list that
// is not empty, since index 0 is returned without a check.
std::size_t ListCommands::windowMonitor(const std::vector<WallpaperMonitor>& monitors) const {
    if (!view_) return 0;
    const std::string screen = view_->windowScreenName();
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (!screen.empty() && monitors[i].name == screen) return i;
    int x = 0, y = 0;
    if (view_->windowCentre(x, y))
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const WallpaperMonitor& m = monitors[i];
            // The right and bottom edges are exclusive, so neighbours do not both claim a point.
            // With two monitors 1920 wide at x = 0 and x = 1920, a centre at x = 1920 fails 1920 <
            // 0 + 1920 and goes to the second.
            if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return i;
        }
    return 0;
}

bool ListCommands::convertsAllFormats() const {
    // Read at every picture: the monitored-folders dialog switches it while we run.
    return env_.settings && readMonitoringAllFormats(*env_.settings);
}

PictureChoice ListCommands::pictureChoice() const {
    PictureChoice choice;
    if (!env_.settings) return choice;
    choice.lightDark = readWallpaperLightDark(*env_.settings);
    choice.location = readWallpaperLocation(*env_.settings);
    return choice;
}

DecodeRequest ListCommands::decodeOptions(const std::vector<std::string>& entries,
                                          bool allFormats) const {
    DecodeRequest options;
    options.reduceColors = env_.reduceColors;
    options.asTaken = env_.settings && readWallpaperAsShot(*env_.settings);
    // A drawing is drawn to fit the largest monitor; only the decoder's pictures ask.
    for (const std::string& entry : entries) {
        // The monitors are queried once at most, at the first entry that the decoder converts. The
        // box is the same for the whole request, so the loop can stop there; without such an entry
        // the box keeps its defaults.
        if (conversionOf(entry, allFormats, *env_.wallpaper) != Conversion::decoder) continue;
        const WallpaperMonitor largest = largestMonitor(env_.wallpaper->monitors());
        options.boxWidth = largest.width;
        options.boxHeight = largest.height;
        break;
    }
    return options;
}

// entries[i] belongs to monitor i, and an empty string means that this call has no picture for
// that monitor. A PlatformError passes through to the caller, and then nothing is recorded.
bool ListCommands::applyEntries(const std::vector<std::string>& entries, Record record) {
    const bool allFormats = convertsAllFormats();
    const DecodeRequest options = decodeOptions(entries, allFormats);
    // The backend takes placement and transition through setters, not with the picture, so both
    // must be set before applyWallpapers. Reading them here makes a changed setting count from the
    // next picture on.
    env_.wallpaper->setPlacement(readPlacement(*env_.settings));
    env_.wallpaper->setTransition(readWallpaperTransition(*env_.settings));
    const bool accepted = applyWallpapers(entries, env_.bitmapPath(), *env_.wallpaper,
                                          *env_.messenger, options, allFormats, pictureChoice());
    if (accepted) {
        // Empty places are left out, but the index stays the monitor's number: {"", "b.jpg"} is
        // recorded as b.jpg on monitor 1.
        std::vector<ShownPicture> shown;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].empty()) shown.push_back({static_cast<int>(i), entries[i]});
        changed(shown, record);
    }
    return accepted;
}

// Record::yes writes the history and runs the hook. Record::no runs the hook alone, for a picture
// taken from the history itself. Record::same does neither, because the same entry is merely drawn
// again.
void ListCommands::changed(const std::vector<ShownPicture>& shown, Record record) {
    if (record == Record::yes) history_.record(shown);
    if (record != Record::same && env_.settings)
        runChangeHook(readWallpaperOnChange(*env_.settings), shown);
}

// With per-monitor pictures on, the entry goes to the window's monitor alone; otherwise it goes to
// the whole desktop. The signal applied is emitted after a refusal too, but not when the
// conversion or the backend throws, as the exception leaves before it.
bool ListCommands::applyEntry(const std::string& entry, Record record) {
    const bool allFormats = convertsAllFormats();
    const DecodeRequest options = decodeOptions({entry}, allFormats);
    env_.wallpaper->setPlacement(readPlacement(*env_.settings));
    env_.wallpaper->setTransition(readWallpaperTransition(*env_.settings));
    // Set before the attempt, so an entry that was refused or failed is the one tried again after
    // a settings change.
    lastApplied_ = entry;
    bool accepted;
    if (const std::vector<WallpaperMonitor> monitors = perMonitorTargets(); !monitors.empty()) {
        // The monitor the window is on; the others keep theirs.
        std::vector<std::string> entries(monitors.size());
        // With three monitors and the window on the second, the list is {"", entry, ""}.
        entries[windowMonitor(monitors)] = entry;
        accepted = applyEntries(entries, record);
    } else {
        accepted = applyWallpaper(entry, env_.bitmapPath(), *env_.wallpaper, *env_.messenger,
                                  options, allFormats, pictureChoice());
        if (accepted) changed({{kEveryMonitor, entry}}, record);
    }
    if (accepted) followTimedBackground(entry);
    emit applied(entry);
    return accepted;
}

void ListCommands::applyLastAgain() {
    if (!lastApplied_) return;
    // A copy, because applyEntry takes its argument by reference and assigns lastApplied_ while it
    // still needs the entry.
    const std::string entry = *lastApplied_;
    applyEntry(entry, Record::same);
}

namespace {

// Where a command that shows no box tells of a picture that failed, and why.
void logFailedPicture(const std::string& entry, const PlatformError& e) {
    if (e.cause().empty())
        qCWarning(lcWallpaper, "cannot show %s: %s", entry.c_str(), e.what());
    else
        qCWarning(lcWallpaper, "cannot show %s: %s (%s)", entry.c_str(), e.what(),
                  e.cause().c_str());
}

}  // namespace

// When an entry stands in the list more than once, its first row is selected. An entry that is not
// in the list leaves the selection as it was.
void ListCommands::selectFirst(const std::string& entry) {
    const PictureList& list = model_.list();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list.at(i) == entry) {
            model_.setSelection(static_cast<long long>(i));
            return;
        }
}

// The history finds the change and calls show with it; show puts it on the desktop and reports
// back whether it was accepted. The status starts as kExitEmptyList and keeps that value when show
// is not called, which is how callers learn that the history does not reach that far.
ExitStatus ListCommands::stepHistory(int steps) {
    ExitStatus status = kExitEmptyList;
    std::string tried;
    const History::ShowFn show = [&](const std::vector<ShownPicture>& change,
                                     const ShownPictures& after) {
        // Noted before anything can throw, so the handler below can name the picture that failed.
        tried = change.front().entry;
        bool accepted;
        // One picture for the whole desktop takes the normal path of applyEntry. Anything else is
        // rebuilt from the state after the step, because the change itself may name some of the
        // monitors and not the others.
        if (change.size() == 1 && change.front().monitor == kEveryMonitor) {
            accepted = applyEntry(change.front().entry, Record::no);
        } else {
            // What each monitor showed then, as far as the history knows.
            const std::size_t count = env_.wallpaper->monitors().size();
            accepted = applyEntries(after.forMonitors(std::max<std::size_t>(count, 1)), Record::no);
            // One entry cannot stand for several monitors' pictures, so a later settings change
            // has nothing to show again.
            lastApplied_.reset();
            emit applied(change.front().entry);
        }
        status = accepted ? kExitChanged : kExitRefused;
        if (accepted) selectFirst(change.front().entry);
        return accepted;
    };
    try {
        history_.step(steps, show);
    } catch (const PlatformError& e) {
        if (env_.unattended) logFailedPicture(tried, e);
        env_.messenger->platformError(e.what());
        status = kExitFailed;
    }
    refreshCounter();
    return status;
}

// Reaches further back with each try, stepping over pictures that cannot be shown: with attempts =
// 3 it asks for 1, 2 and then 3 steps back. If the history ends after a failed try, the result is
// that try's status; kExitEmptyList means that the first step already found nothing.
ExitStatus ListCommands::applyPrevious(int attempts) {
    ExitStatus status = kExitEmptyList;
    for (int k = 1; k <= attempts; ++k) {
        const ExitStatus s = stepHistory(-k);
        if (s == kExitChanged) return s;
        if (s == kExitEmptyList) break;  // nothing further back
        status = s;
    }
    return status;
}

ExitStatus ListCommands::applyNext(int attempts) {
    const std::size_t n = model_.size();
    if (n == 0) return applyRandom();  // says so
    // From reading what is shown now to recording what replaced it, no other run changes
    // the wallpaper: runs started together each avoid the one the run before them showed.
    const ChangeSession change;
    // The one shown now is the selection the pick avoids.
    const ShownPictures shown = history_.current();
    const std::vector<std::string> now = shown.forMonitors(1);
    // applyRandom steps over the selected row, so selecting the shown entry keeps it from being
    // picked again. If the list does not hold it, the selection stays.
    if (!now.front().empty()) selectFirst(now.front());
    // With a picture for each monitor, none gets one another monitor shows now.
    std::vector<std::string> avoid;
    // Left empty without per-monitor pictures; applyRandom then has the selection alone to avoid.
    if (const std::size_t monitors = perMonitorTargets().size(); monitors > 0)
        avoid = shown.forMonitors(monitors);
    ExitStatus status = kExitFailed;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // After a failure the failed one is selected: the next pick avoids it.
        try {
            status = applyRandom(avoid);
            // An empty result ends the loop as well, since another try would face the same list
            // and marks. A refusal or a failure goes on to the next attempt.
            if (status == kExitChanged || status == kExitEmptyList) return status;
        } catch (const PlatformError& e) {
            std::string entry;
            // applyRandom selects its pick before applying it, so the selection names the entry
            // that failed.
            model_.selectedEntry(&entry);
            logFailedPicture(entry, e);
            status = kExitFailed;
        }
        // With a single entry another attempt could pick nothing else.
        if (n == 1) break;
    }
    return status;
}

// A negative monitor means the whole desktop, whatever the per-monitor setting says. The file need
// not be in the list: if it is, its row gets selected. A PlatformError is logged here and turned
// into kExitFailed, so it does not reach the caller.
ExitStatus ListCommands::applyFile(const std::string& file, int monitor) {
    try {
        bool accepted;
        if (monitor >= 0) {
            const std::vector<WallpaperMonitor> monitors = env_.wallpaper->monitors();
            // The cast is sound because monitor is known to be zero or more here; a negative
            // number would turn into a huge index.
            if (static_cast<std::size_t>(monitor) >= monitors.size()) {
                qCWarning(lcWallpaper, "cannot show %s on monitor %d: the desktop has %zu",
                          file.c_str(), monitor, monitors.size());
                return kExitFailed;
            }
            std::vector<std::string> entries(monitors.size());
            entries[static_cast<std::size_t>(monitor)] = file;
            accepted = applyEntries(entries);
        } else {
            const bool allFormats = convertsAllFormats();
            const DecodeRequest options = decodeOptions({file}, allFormats);
            env_.wallpaper->setPlacement(readPlacement(*env_.settings));
            lastApplied_ = file;
            accepted = applyWallpaper(file, env_.bitmapPath(), *env_.wallpaper, *env_.messenger,
                                      options, allFormats, pictureChoice());
            if (accepted) changed({{kEveryMonitor, file}});
            if (accepted) followTimedBackground(file);
        }
        if (accepted) selectFirst(file);
        refreshCounter();
        return accepted ? kExitChanged : kExitRefused;
    } catch (const PlatformError& e) {
        logFailedPicture(file, e);
        return kExitFailed;
    }
}

// Shows what the history holds as current, either one picture for the whole desktop or one for
// each monitor. Record::no keeps the restored picture from being written to the history a second
// time, while the change hook still runs.
ExitStatus ListCommands::applyRestore() {
    const ShownPictures shown = history_.current();
    if (shown.empty()) {
        qCWarning(lcWallpaper, "nothing to restore: the history %s holds no picture",
                  pathIn(env_.stateFolder, kHistoryFileName).c_str());
        return kExitEmptyList;
    }
    std::string entry;
    try {
        bool accepted;
        if (shown.byMonitor.empty()) {
            // Relies on the check above: a state that is not empty and has no pictures by monitor
            // must hold the shared one.
            entry = *shown.everyMonitor;
            const bool allFormats = convertsAllFormats();
            const DecodeRequest options = decodeOptions({entry}, allFormats);
            env_.wallpaper->setPlacement(readPlacement(*env_.settings));
            accepted = applyWallpaper(entry, env_.bitmapPath(), *env_.wallpaper, *env_.messenger,
                                      options, allFormats, pictureChoice());
            if (accepted) changed({{kEveryMonitor, entry}}, Record::no);
        } else {
            // A backend that reports no monitors still gets a list of one, so entries.front()
            // below exists.
            const std::size_t count = std::max<std::size_t>(env_.wallpaper->monitors().size(), 1);
            const std::vector<std::string> entries = shown.forMonitors(count);
            // Names the picture in the log should applyEntries throw; with several monitors it may
            // not be the one that failed.
            entry = entries.front();
            accepted = applyEntries(entries, Record::no);
        }
        return accepted ? kExitChanged : kExitRefused;
    } catch (const PlatformError& e) {
        logFailedPicture(entry, e);
        return kExitFailed;
    }
}

namespace {

// What a change nobody asked for would show in a box goes to the log instead.
class LoggingMessenger : public Messenger {
  public:
    void plain(const std::string& text) override { log(text); }
    void information(const std::string& text) override { log(text); }
    // Nobody is there to ask, so a question counts as declined, and input() below likewise returns
    // no value.
    bool confirm(const std::string& text) override {
        log(text + " (answered No)");
        return false;
    }
    std::optional<std::string> input(const std::string&, const std::string&,
                                     const std::string&) override {
        return std::nullopt;
    }
    void platformError(const std::string& message) override { log(message); }

  private:
    static void log(const std::string& text) { qCWarning(lcWallpaper, "%s", text.c_str()); }
};

}  // namespace

// Draws the current picture again for a new monitor layout. It does nothing when the history is
// empty or when the backend follows such changes itself, and the second case counts as
// kExitChanged. Neither path below adds to the history or runs the change hook, since the picture
// is the same as before.
ExitStatus ListCommands::showAgainOnMonitors() {
    const ShownPictures shown = history_.current();
    if (shown.empty()) {
        qCDebug(lcWallpaper, "the monitors changed: no picture of ours to show again");
        return kExitEmptyList;
    }
    if (env_.wallpaper->followsMonitorChanges(!shown.byMonitor.empty())) {
        qCDebug(lcWallpaper, "the monitors changed: %s shows the picture on them itself",
                env_.wallpaper->name().c_str());
        return kExitChanged;
    }
    // Whatever would be shown goes to the log, until this returns however it returns.
    LoggingMessenger quiet;
    // Declared after quiet and therefore destroyed before it, so env_.messenger points back to the
    // real messenger before quiet is gone. Swapping the pointer is needed because applyEntries
    // takes its messenger from env_.
    struct Restore {
        Messenger*& slot;
        Messenger* const saved;
        ~Restore() { slot = saved; }
    } restore{env_.messenger, env_.messenger};
    env_.messenger = &quiet;
    std::string entry;
    bool accepted = false;
    try {
        if (shown.byMonitor.empty()) {
            entry = *shown.everyMonitor;
            qCInfo(lcWallpaper, "the monitors changed: showing %s again", entry.c_str());
            const bool allFormats = convertsAllFormats();
            const DecodeRequest options = decodeOptions({entry}, allFormats);
            env_.wallpaper->setPlacement(readPlacement(*env_.settings));
            accepted = applyWallpaper(entry, env_.bitmapPath(), *env_.wallpaper, quiet, options,
                                      allFormats, pictureChoice());
        } else {
            const std::size_t count = std::max<std::size_t>(env_.wallpaper->monitors().size(), 1);
            std::vector<std::string> entries = shown.forMonitors(count);
            // A monitor new to the history is not left black: it gets the first one's.
            const auto known = std::find_if(entries.begin(), entries.end(),
                                            [](const std::string& e) { return !e.empty(); });
            // For example, {"", "a.jpg", ""} becomes a.jpg three times. The iterator stays valid
            // because the strings are assigned in place, and the one it points to is not empty and
            // so is not overwritten.
            if (known != entries.end())
                for (std::string& e : entries)
                    if (e.empty()) e = *known;
            entry = known != entries.end() ? *known : std::string();
            qCInfo(lcWallpaper, "the monitors changed: showing the pictures of %zu monitors again",
                   count);
            accepted = !entry.empty() && applyEntries(entries, Record::same);
        }
    } catch (const PlatformError& e) {
        logFailedPicture(entry, e);
    }
    // A failure caught above ends as kExitRefused too, because accepted is still false then.
    return accepted ? kExitChanged : kExitRefused;
}

// Reads the settings back into the view's controls, so the commands below call it after writing a
// setting instead of updating a control themselves. Without a view it returns at once, and then no
// colour scheme watch is started either.
void ListCommands::restorePlacementChoice() {
    if (!view_) return;
    view_->showPlacementChoice(readPlacement(*env_.settings).mode,
                               readWallpaperPerMonitor(*env_.settings));
    view_->showAsShot(readWallpaperAsShot(*env_.settings));
    view_->showShuffle(readWallpaperShuffle(*env_.settings));
    view_->showTransition(readWallpaperTransition(*env_.settings) > 0);
    view_->showOnlyFavourites(readWallpaperOnlyFavourites(*env_.settings));
    // Another run may have marked entries meanwhile.
    if (marks_.refresh()) model_.marksChanged();
    const bool lightDark = readWallpaperLightDark(*env_.settings);
    view_->showLightDark(lightDark);
    followColorScheme(lightDark);
}

void ListCommands::followColorScheme(bool on) {
    // The window's run alone: an unattended one ends before the style could change.
    if (!on || env_.unattended) {
        schemeWatch_.reset();
        return;
    }
    // Reached after each change in the menu, so a watch that is already running is kept instead of
    // a second one being made.
    if (schemeWatch_) return;
    schemeWatch_ = watchColorScheme([this](ColorScheme scheme) {
        qCDebug(lcWallpaper, "the desktop's style is now %s",
                scheme == ColorScheme::dark ? "dark" : "light");
        colorSchemeChanged();
    });
}

void ListCommands::followTimedBackground(const std::string& entry) {
    // Stopped before any of the returns below: a plain picture that replaces a timed background
    // must not be overwritten when the old timer runs out.
    timedChange_->stop();
    const bool dayFolder = isDayFolderEntry(entry);
    if (env_.unattended || !(dayFolder || isTimedBackgroundEntry(entry))) return;
    // A desktop that plays timed backgrounds itself needs no timer here. A day folder does, and so
    // does a timed background shown while each monitor has its own picture.
    if (!dayFolder && env_.wallpaper->takesTimedBackground() && perMonitorTargets().empty()) return;
    std::string why;
    std::optional<Location> where;
    if (env_.settings)
        if (const auto location = readWallpaperLocation(*env_.settings))
            where = Location{location->first, location->second};
    const std::optional<TimedBackground> background = readTimedBackground(entry, &why, where);
    // An entry that cannot be read as a timed background gets no timer, and the picture already
    // shown stays.
    if (!background) return;
    const std::time_t now = std::time(nullptr);
    // A second late rather than early, so the next picture is the one shown; at most a day
    // ahead (a longer wait is taken in steps, each showing the picture of its moment).
    const long long seconds =
        std::min<long long>(timedPictureAt(*background, now).next - now, 24 * 3600);
    // A change 10 seconds away starts the timer with 10,500 ms. One 90,000 seconds away is cut to
    // 86,400 and gives 86,400,500 ms, which still fits an int.
    timedChange_->start(static_cast<int>(seconds * 1000 + 500));
}

void ListCommands::colorSchemeChanged() {
    // Asked again when the style changes, since the setting may have been switched since the watch
    // was started.
    if (!env_.settings || !readWallpaperLightDark(*env_.settings)) return;
    // A desktop that keeps both variants shows the one that fits by itself.
    if (env_.wallpaper->takesDarkVariant() && perMonitorTargets().empty()) return;
    runOrReport(*env_.messenger, [&] { applyLastAgain(); });
}

void ListCommands::choosePlacementMode(PlacementMode mode) {
    runOrReport(*env_.messenger, [&] {
        // Written first because both later steps read it back: restorePlacementChoice for the
        // controls and applyLastAgain for the picture. The other setters below depend on the same
        // order.
        writeWallpaperMode(*env_.settings, mode);
        restorePlacementChoice();
        applyLastAgain();
    });
}

void ListCommands::chooseBackgroundColor() {
    runOrReport(*env_.messenger, [&] {
        const std::optional<std::uint32_t> color =
            view_ ? view_->chooseColor(readWallpaperColor(*env_.settings)) : std::nullopt;
        // A cancelled dialog, or no view to show one, leaves the stored colour and the wallpaper
        // alone.
        if (!color) return;
        writeWallpaperColor(*env_.settings, *color);
        applyLastAgain();
    });
}

void ListCommands::setPerMonitor(bool on) {
    runOrReport(*env_.messenger, [&] {
        writeWallpaperPerMonitor(*env_.settings, on);
        restorePlacementChoice();
        applyLastAgain();
    });
}

void ListCommands::setAsShot(bool on) {
    runOrReport(*env_.messenger, [&] {
        writeWallpaperAsShot(*env_.settings, on);
        restorePlacementChoice();
        applyLastAgain();
    });
}

void ListCommands::setShuffle(bool on) {
    runOrReport(*env_.messenger, [&] {
        // This affects later picks and not the picture on the desktop, so nothing is applied
        // again.
        writeWallpaperShuffle(*env_.settings, on);
        restorePlacementChoice();
    });
}

void ListCommands::setTransition(bool on) {
    runOrReport(*env_.messenger, [&] {
        // Off is stored as a length of 0, and restorePlacementChoice shows the transition as on
        // for any value above 0.
        writeWallpaperTransition(*env_.settings, on ? kMenuTransitionMs : 0);
        restorePlacementChoice();
    });
}

void ListCommands::setOnlyFavourites(bool on) {
    runOrReport(*env_.messenger, [&] {
        writeWallpaperOnlyFavourites(*env_.settings, on);
        restorePlacementChoice();
    });
}

void ListCommands::markSelected(EntryMark mark) {
    std::string entry;
    if (!model_.selectedEntry(&entry)) return;
    // When the mark could not be stored, the user is told which file was meant and the model is
    // not asked to update.
    if (!marks_.set(entry, mark)) {
        env_.messenger->information(translatedUtf8(kMarkNotStored) +
                                    pathIn(env_.stateFolder, kMarksFileName));
        return;
    }
    model_.marksChanged();
}

void ListCommands::toggleFavourite() {
    std::string entry;
    if (!model_.selectedEntry(&entry)) return;
    // Another run may have changed the mark, and the toggle must start from the stored one. A
    // banned entry becomes a favourite here, not an unmarked one.
    marks_.refresh();
    markSelected(marks_.markOf(entry) == EntryMark::favourite ? EntryMark::none
                                                              : EntryMark::favourite);
}

void ListCommands::setBanned(bool on) {
    std::string entry;
    if (!model_.selectedEntry(&entry)) return;
    marks_.refresh();
    // Unchecked on an entry that is not banned (a favourite) leaves its mark alone.
    if (!on && marks_.markOf(entry) != EntryMark::banned) return;
    markSelected(on ? EntryMark::banned : EntryMark::none);
}

// A negative monitor stands for the first one. The number is checked against the desktop when one
// was given and the backend reports any monitors; otherwise the history alone decides whether
// there is something to mark.
ExitStatus ListCommands::markShown(EntryMark mark, int monitor) {
    const std::size_t m = monitor < 0 ? 0 : static_cast<std::size_t>(monitor);
    // As for --set: a monitor the desktop does not have is a mistake, not "nothing shown".
    if (const std::size_t count = env_.wallpaper->monitors().size();
        monitor >= 0 && count > 0 && m >= count) {
        qCWarning(lcWallpaper, "cannot mark the picture on monitor %zu: the desktop has %zu", m,
                  count);
        return kExitFailed;
    }
    // Asks for just enough places to reach index m: monitor 2 takes forMonitors(3)[2].
    const std::string entry = history_.current().forMonitors(m + 1)[m];
    if (entry.empty()) {
        qCWarning(lcWallpaper, "nothing to mark: the history %s tells of no picture on monitor %zu",
                  pathIn(env_.stateFolder, kHistoryFileName).c_str(), m);
        return kExitEmptyList;
    }
    if (!marks_.set(entry, mark)) return kExitFailed;  // logged
    qCInfo(lcWallpaper, "%s is %s now", entry.c_str(),
           mark == EntryMark::favourite ? "a favourite" : "banned");
    model_.marksChanged();
    return kExitChanged;
}

void ListCommands::setLightDark(bool on) {
    runOrReport(*env_.messenger, [&] {
        writeWallpaperLightDark(*env_.settings, on);
        restorePlacementChoice();
        applyLastAgain();
    });
}

void ListCommands::applyEntryAt(std::size_t index) {
    const std::size_t n = model_.size();
    // A row past the end is ignored, which also covers an empty list and keeps n from being zero
    // in the remainder below.
    if (index >= n) return;
    if (const std::vector<WallpaperMonitor> monitors = perMonitorTargets(); !monitors.empty()) {
        // A slideshow step: this entry and the ones after it that may be shown, one for each
        // monitor (round the list again when it has fewer).
        const std::optional<std::vector<std::size_t>> rows = pickableRows();
        std::vector<char> allowed;
        if (rows) {
            allowed.assign(n, 0);
            for (std::size_t r : *rows) allowed[r] = 1;
        }
        std::vector<std::string> entries;
        // One lap of n steps finds at least one row if any is allowed, so as many laps as monitors
        // are enough, and the loop ends even when no row is allowed. With 3 entries, row 1 banned,
        // 3 monitors and index 1, the rows taken are 2, 0 and 2.
        for (std::size_t step = 0; entries.size() < monitors.size() && step < n * monitors.size();
             ++step) {
            const std::size_t row = (index + step) % n;
            if (rows && !allowed[row]) continue;
            entries.push_back(model_.entry(row));
        }
        if (entries.empty()) return;
        lastApplied_.reset();
        applyEntries(entries);
        emit applied(entries.front());
        return;
    }
    applyEntry(model_.entry(index));
}

void ListCommands::applySelected() {
    std::string entry;
    if (!model_.selectedEntry(&entry)) return;
    if (view_) view_->setApplyButtonsEnabled(true);
    runOrReport(*env_.messenger, [&] { applyEntry(entry); });
}

void ListCommands::userSelected(long long row) {
    model_.setSelection(row);
    bool selected = model_.selection() >= 0;
    if (view_) view_->setApplyButtonsEnabled(selected);
    if (oneClick_) {
        std::string entry;
        if (model_.selectedEntry(&entry)) {
            // A reported failure returns before the counter is refreshed. A refusal by the desktop
            // does not, because the lambda drops the result of applyEntry.
            if (!runOrReport(*env_.messenger, [&] { applyEntry(entry); })) return;
        }
    }
    refreshCounter();
}

void ListCommands::addFile() {
    runOrReport(*env_.messenger, [&] {
        std::string initial = readPictureDialogFolder(
            *env_.settings, env_.dialogFolder + std::string(1, kPathSeparator));
        pictureDialogFolder_ = initial;
        std::optional<std::string> chosen =
            view_ ? view_->choosePictureFile(initial, readMonitoringAllFormats(*env_.settings))
                  : std::optional<std::string>();
        if (chosen) {
            if (fitsListFile(*chosen))
                model_.append(*chosen);
            else
                env_.messenger->information(translatedUtf8(kNameWithLineBreak));
            // Keeps the trailing separator: /home/u/a.jpg gives /home/u/. Without a separator
            // rfind returns npos, adding 1 wraps to 0, and the folder is empty. The folder is
            // remembered even when the name was turned down above.
            std::string folder = chosen->substr(0, chosen->rfind(kPathSeparator) + 1);
            writePictureDialogFolder(*env_.settings, folder);
        }
        refreshCounter();
    });
}

void ListCommands::addFolder() {
    runOrReport(*env_.messenger, [&] {
        std::optional<std::string> chosen =
            view_ ? view_->chooseFolder(folderDialogFolder_) : std::optional<std::string>();
        if (chosen) {
            folderDialogFolder_ = *chosen;
            // Scanned before the folder is stored, so a scan that throws leaves the setting as it
            // was, although the next dialog of this run already starts in the new folder.
            scan_.scanFolder(*chosen);
            writeFolderDialogFolder(*env_.settings, *chosen);
        }
        refreshCounter();
    });
}

void ListCommands::deleteSelected() {
    undo_.deleteSelected();
    refreshCounter();
}

void ListCommands::deleteByKey() {
    // Read before the deletion, which changes the selection; the size passed below must be the one
    // after it.
    long long i = model_.selection();
    deleteSelected();
    model_.setSelection(rowAfterDeleteKey(i, static_cast<long long>(model_.size())));
}

void ListCommands::clearList() {
    if (!env_.messenger->confirm(translatedUtf8(
            QT_TRANSLATE_NOOP("murivex", "Вы уверены, что хотите очистить список?"))))
        return;
    // Goes through undo_ and not straight to the model, so that undoLastEdit can bring the list
    // back.
    undo_.clear();
    refreshCounter();
}

void ListCommands::undoLastEdit() {
    if (undo_.undo()) refreshCounter();
}

// No value means that each row may come, while an empty vector means that none may; callers must
// keep the two apart. The rows are in ascending order, which the binary searches in applyRandom
// depend on.
std::optional<std::vector<std::size_t>> ListCommands::pickableRows() {
    marks_.refresh();
    const bool onlyFavourites = env_.settings && readWallpaperOnlyFavourites(*env_.settings);
    if (!onlyFavourites && !marks_.anyBanned()) return std::nullopt;
    const PictureList& list = model_.list();
    std::vector<std::size_t> rows;
    rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EntryMark mark = marks_.markOf(list.at(i));
        if (mark == EntryMark::banned) continue;
        if (onlyFavourites && mark != EntryMark::favourite) continue;
        rows.push_back(i);
    }
    return rows;
}

bool ListCommands::mayShow(std::size_t row) {
    if (row >= model_.size()) return false;
    marks_.refresh();
    const EntryMark mark = marks_.markOf(model_.list().at(row));
    if (mark == EntryMark::banned) return false;
    return mark == EntryMark::favourite || !readWallpaperOnlyFavourites(*env_.settings);
}

// Narrows the rows by marks, then by avoid, and takes the picks from the stored shuffle round when
// that is on, or else from the random engine. The pick is selected and then applied, once for the
// desktop or once for each monitor. A PlatformError passes to the caller, with the selection
// already on the new pick.
ExitStatus ListCommands::applyRandom(const std::vector<std::string>& avoid) {
    std::size_t n = model_.size();
    if (n == 0) {
        env_.messenger->plain(
            translatedUtf8(QT_TRANSLATE_NOOP("murivex", "Дык, у вас тут нету ничего!")));
        return kExitEmptyList;
    }
    long long s = model_.selection();
    engine_.seed(seedSource_());
    // "Без повторов": the stored round's picks; empty when nothing but the shown one is left.
    const bool shuffle = env_.settings && readWallpaperShuffle(*env_.settings);
    std::vector<WallpaperMonitor> monitors = perMonitorTargets();
    const std::size_t count = std::max<std::size_t>(1, monitors.size());
    // Without marks and "Только избранное" every row may come, drawn exactly as always.
    std::optional<std::vector<std::size_t>> rows = pickableRows();
    if (rows && rows->empty()) {
        const bool onlyFavourites = readWallpaperOnlyFavourites(*env_.settings);
        qCWarning(lcWallpaper, "no picture to pick from the %zu of the list: %s", n,
                  onlyFavourites ? "none is a favourite, and only favourites are picked"
                                 : "every one is banned");
        env_.messenger->plain(translatedUtf8(onlyFavourites ? kNoFavouritesText : kAllBannedText));
        return kExitEmptyList;
    }
    // An unattended run's pick from the round waits for the change lock, as "--next" does:
    // the round and the history it reads are the ones the last change left.
    std::optional<ChangeSession> change;
    if (shuffle && env_.unattended) change.emplace();
    if (!avoid.empty()) {
        // The views point into avoid, which outlives the set. Comparing entries and not rows also
        // leaves out duplicates of a shown picture.
        const std::unordered_set<std::string_view> shownNow(avoid.begin(), avoid.end());
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < n; ++i)
            if ((!rows || std::binary_search(rows->begin(), rows->end(), i)) &&
                !shownNow.count(model_.list().at(i)))
                others.push_back(i);
        // The restriction is dropped when it leaves too few rows. With 2 monitors and 3 entries, 2
        // of them shown now, one row would be left, so shown pictures may come again.
        if (others.size() >= count) rows = std::move(others);
    }
    std::vector<char> allowed;
    RowFilter filter;
    if (rows) {
        allowed.assign(n, 0);
        for (std::size_t r : *rows) allowed[r] = 1;
        // Refers to the local vector, so the filter must not be used after this function returns.
        filter = [&allowed](std::size_t row) { return allowed[row] != 0; };
    }
    std::vector<std::size_t> picks;
    if (shuffle) {
        // An unattended run selects nothing: the one shown now is the one the history says.
        if (const std::string now = s < 0 ? history_.current().forMonitors(1).front() : "";
            !now.empty())
            selectFirst(now);
        // An empty result is not an error: the code below then draws a pick without the round.
        picks = ShuffleRound(env_.stateFolder)
                    .pick(model_.list(), model_.selection(), count, engine_, filter);
    }
    if (!monitors.empty()) {
        if (picks.empty()) {
            // The indexes count within rows and must be mapped to list rows: with rows {2, 5, 7},
            // the picks {0, 2} become {2, 7}.
            picks = pickDistinctIndexes(rows ? rows->size() : n, monitors.size(), engine_);
            if (rows)
                for (std::size_t& p : picks) p = (*rows)[p];
        }
        std::vector<std::string> entries;
        for (std::size_t p : picks) entries.push_back(model_.entry(p));
        model_.setSelection(static_cast<long long>(picks.front()));
        lastApplied_.reset();
        const bool accepted = applyEntries(entries);
        emit applied(entries.front());
        refreshCounter();
        return accepted ? kExitChanged : kExitRefused;
    }
    std::size_t r;
    if (!picks.empty()) {
        r = picks.front();
    } else if (rows) {
        // The selection, when it may come, is stepped over as without marks.
        s = model_.selection();
        // Turns the selected list row into its position within rows. With rows {2, 5, 7}, s = 5
        // gives position 1, while s = 4 finds 5, which differs, and gives -1 for no selection.
        // Without the max, a selection of -1 would turn into a huge unsigned number.
        const auto at = std::lower_bound(rows->begin(), rows->end(),
                                         static_cast<std::size_t>(std::max(s, 0LL)));
        const long long selected = s >= 0 && at != rows->end() && *at == static_cast<std::size_t>(s)
                                       ? at - rows->begin()
                                       : -1;
        r = (*rows)[pickRandomIndex(rows->size(), selected, engine_)];
    } else {
        r = pickRandomIndex(n, s, engine_);
    }
    // Selected before it is applied: applyNext reads the selection to name a pick that failed and
    // to avoid it at the next try.
    model_.setSelection(static_cast<long long>(r));
    bool accepted = applyEntry(model_.entry(r));
    refreshCounter();
    return accepted ? kExitChanged : kExitRefused;
}

void ListCommands::randomPick() {
    runOrReport(*env_.messenger, [&] { applyRandom(); });
}

void ListCommands::openListInEditor() {
    runOrReport(*env_.messenger, [&] {
        // A file changed on disk since is opened as it is (or as the user chose).
        keeper_.save(false);
        opener_(env_.listFilePath());
    });
}

void ListCommands::showAutostartHint() {
    // Word for word as the program has always shown it, Windows example path included.
    env_.messenger->plain(
        std::string(25, ' ') +
        translatedUtf8(QT_TRANSLATE_NOOP("murivex",
                                         "Для того, чтобы при запуске компа менялся фон,\n\r"
                                         "в автозагрузку надо прописать ярлык типа: "
                                         "\"C:\\...\\murivex.exe -random_and_quit\"")));
    // Then it offers to do just that for this user: any entry already there (the user's
    // own included) is offered for removal instead.
    const std::string path = autostartEntryPath();
    // Looks at the file's presence and not at its text, so an entry for either picture choice
    // leads to the offer of removal.
    if (autostartEntryExists(path)) {
        if (!env_.messenger->confirm(translatedUtf8(kAutostartOffQuestion))) return;
        runOrReport(*env_.messenger, [&] { removeAutostartEntry(path); });
    } else {
        // Three answers are possible: yes writes an entry for a random picture, no writes nothing,
        // and the extra button writes one that shows the last picture again.
        const Messenger::Choice choice = env_.messenger->confirmOr(
            translatedUtf8(kAutostartOnQuestion), translatedUtf8(kAutostartRestoreButton));
        if (choice == Messenger::Choice::no) return;
        const AutostartPicture picture =
            choice == Messenger::Choice::yes ? AutostartPicture::random : AutostartPicture::last;
        runOrReport(*env_.messenger,
                    [&] { writeAutostartEntry(path, autostartEntryText(env_.program, picture)); });
    }
}

void ListCommands::showAbout() {
    env_.messenger->plain(
        translated(
            QT_TRANSLATE_NOOP(
                "murivex",
                "Murivex v. %1\n\r"
                "Автор: команда Murivex.\n\r"
                "Программа распространяется как есть, исходные тексты можно получить у автора.\n\r"
                "Связь: через трекер задач проекта Murivex."))
            .arg(QStringLiteral(MURIVEX_VERSION))
            .toStdString());
}

}  // namespace murivex
