#pragma once

#include <QObject>
#include <functional>
#include <random>
#include <string>

#include "core/jpeg_to_bmp.h"
#include "core/messenger.h"
#include "core/picture_list_model.h"
#include "core/texts.h"
#include "platform/wallpaper/wallpaper.h"
#include "settings/program_settings.h"

namespace murivex {

class MainView;

inline constexpr const char* kUnattendedSwitch = "-random_and_quit";

// The program's exit status. Only an unattended run ends with anything but
// kExitChanged, and only when it left the wallpaper as it was.
enum ExitStatus : int {
    kExitChanged = 0,        // the wallpaper was changed (or the window was used)
    kExitFailed = 1,         // a file could not be read or written (the report was shown)
    kExitEmptyList = 2,      // the list was empty
    kExitRefused = 3,        // the desktop refused the picture
    kExitNoWindowSystem = 4  // no display, or Qt could not start on it
};

// Everything the program does, outside the widgets: the start-up, refresh and
// shutdown sequences and the commands the window's controls run. Each command
// that meets an unexpected failure shows it as a platform error report and ends
// at the failing step.
class Commands : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        Settings* settings = nullptr;
        Messenger* messenger = nullptr;
        WallpaperBackend* wallpaper = nullptr;
        std::string programDirectory;
        std::string dialogFolder;  // where the add dialogs start before a folder is chosen
        bool unattended = false;
        bool reduceColors = false;  // the display runs at 8 bits per pixel or fewer
    };

    explicit Commands(Environment env, QObject* parent = nullptr);

    void setView(MainView* view) { view_ = view; }
    PictureListModel& model() { return model_; }

    std::string listFilePath() const;
    std::string bitmapPath() const;
    // The picture dialog's and the folder dialog's starting folders.
    const std::string& pictureDialogFolder() const { return pictureDialogFolder_; }
    const std::string& folderDialogFolder() const { return folderDialogFolder_; }

    // Start-up and refresh. Returns false when a step failed (already reported).
    bool creationSequence(bool refresh);
    void refresh();
    // Saves the placement and the list; the window may always close afterwards.
    bool closeQuery();
    // The program is closing (the window was closed, or a signal asked it to): a running
    // folder scan ends at its next entry and the start-up steps after it are skipped.
    void beginShutdown() { shuttingDown_ = true; }
    bool shuttingDown() const { return shuttingDown_; }
    // The program's exit status (ExitStatus): non-zero after an unattended run that
    // did not change the wallpaper.
    int exitCode() const { return exitCode_; }

    // The window's commands.
    void applySelected();  // "Сделать", double click
    // The user chose a row (click or key in the list): selects it and, with one click
    // on, applies it; enables the apply buttons by the selection; refreshes the counter.
    void userSelected(long long row);
    // A selection by the program (a slideshow step): applies nothing and leaves the
    // buttons and the counter label as they are.
    void selectByProgram(std::size_t index);
    void setOneClick(bool on) { oneClick_ = on; }
    void addFile();
    void addFolder();
    void deleteSelected();
    void deleteByKey();
    void clearList();
    void copySelectedPath();
    void randomPick();
    void openListInEditor();
    void showAutostartHint();
    void showAbout();
    void windowActivated();  // the counter is refreshed on the first activation only
    void refreshCounter();
    // Applies the entry at index; a failure is thrown as PlatformError for the caller.
    void applyEntryAt(std::size_t index);
    Messenger& messenger() { return *env_.messenger; }

    // Scans a folder into the list (with subfolders when Monitoring/Recursive is on).
    void scanFolder(const std::string& folder);

    // Seam for tests: the random engine's seed (the clock by default).
    void setSeedSource(std::function<std::uint32_t()> source) { seedSource_ = std::move(source); }
    // Seam for tests: what opens the list file in an editor.
    void setOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }

  signals:
    // The next-slide index must go back to 1 (start-up and every refresh).
    void creationStarted();
    // Every applied entry, for the slideshow and the tests.
    void applied(const std::string& entry);

  private:
    // Runs f; a PlatformError it throws is shown as a report. True when f finished.
    bool guarded(const std::function<void()>& f);
    // True when the desktop took the picture.
    bool applyEntry(const std::string& entry);
    // The random pick; kExitChanged, kExitEmptyList or kExitRefused.
    ExitStatus randomPickSteps();
    void loadMonitoredFolders();

    Environment env_;
    MainView* view_ = nullptr;
    PictureListModel model_;
    bool oneClick_ = true;
    bool activatedOnce_ = false;
    std::string pictureDialogFolder_;
    std::string folderDialogFolder_;
    int exitCode_ = kExitChanged;
    bool shuttingDown_ = false;
    // Set when the list file exists but could not be read: the shutdown save then
    // keeps that file unless the list was edited since.
    bool listLoadFailed_ = false;
    bool listEditedSinceLoad_ = false;
    std::function<std::uint32_t()> seedSource_;
    std::function<bool(const std::string&)> opener_;
    std::mt19937 engine_;
};

}  // namespace murivex
