// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QClipboard>
#include <QGuiApplication>
#include <filesystem>

#include "app_fixture.h"
#include "core/history.h"
#include "core/texts.h"
#include "wait.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using namespace std::chrono_literals;

namespace {

// Adds nothing to the shared fixture; a type of its own gives these tests their own suite name in
// gtest.
class ListCommandsTest : public testsupport::AppFixture {};

}  // namespace

TEST_F(ListCommandsTest, DeleteKeyReselectionRule) {
    struct Case {
        int count, selected, left, selectedAfter;
    };
    // From five entries, deleting index 3 leaves 0, 1, 2 and 4 and selects 2. From ten, deleting
    // index 1 keeps index 1, now the former entry 2. Deleting index 0 ends without a selection,
    // and -1 deletes nothing.
    for (Case k : {Case{5, 3, 4, 2}, Case{10, 1, 9, 1}, Case{3, 0, 2, -1}, Case{5, 4, 4, 3},
                   Case{1, 0, 0, -1}, Case{4, -1, 4, -1}}) {
        // Gives every case an empty list; the view is shared, hence the counter reset below.
        make();
        withEntries(k.count);
        model().setSelection(k.selected);
        view.counterUpdates = 0;
        commands().deleteByKey();
        EXPECT_EQ(static_cast<int>(model().size()), k.left) << k.count << "/" << k.selected;
        EXPECT_EQ(model().selection(), k.selectedAfter) << k.count << "/" << k.selected;
        EXPECT_EQ(view.counterUpdates, 1);
    }
}

TEST_F(ListCommandsTest, ClearAsksAndOnlyYesClears) {
    make();
    withEntries(3);
    // With no queued answer the question counts as No.
    commands().clearList();
    EXPECT_EQ(model().size(), 3u);
    messenger.confirmAnswers = {true};
    commands().clearList();
    EXPECT_EQ(model().size(), 0u);
    // Two boxes for two calls: the question is asked each time, whatever the answer was before.
    EXPECT_EQ(kinds(),
              (std::vector<std::string>{"confirm:Вы уверены, что хотите очистить список?",
                                        "confirm:Вы уверены, что хотите очистить список?"}));
    EXPECT_EQ(view.counter, "всего: 0;  №=0");
}

TEST_F(ListCommandsTest, AddFileAppendsAndRemembersItsFolder) {
    make();
    // Five answers for the five calls below, the last two with a line feed and a carriage return
    // in the name.
    view.pictureAnswers = {std::nullopt, std::string("/photos/sea/x.jpg"), std::string("/y.jpe"),
                           std::string("/new\nline.jpg"), std::string("/cr\r.jpg")};
    commands().addFile();  // cancelled: nothing stored, counter still refreshed
    EXPECT_EQ(view.pictureDialogFolders.back(), programDir.path() + "/");
    // A cancelled dialog must not even create the settings file.
    EXPECT_FALSE(testsupport::fileExists(ini()));
    EXPECT_EQ(view.counter, "всего: 0;  №=0");
    commands().addFile();
    commands().addFile();
    EXPECT_EQ(view.pictureDialogFolders.back(), "/photos/sea/");
    EXPECT_EQ(entries(), (std::vector<std::string>{"/photos/sea/x.jpg", "/y.jpe"}));
    // Holds the folder of the last accepted file: /y.jpe replaced /photos/sea/ with the root.
    EXPECT_EQ(settings->readString("Dirs", "SelFileDlgDir", ""), "/");
    EXPECT_EQ(view.counter, "всего: 2;  №=0");
    // A name with a line break would come back from the list file as two entries.
    commands().addFile();
    commands().addFile();
    EXPECT_EQ(entries(), (std::vector<std::string>{"/photos/sea/x.jpg", "/y.jpe"}));
    const std::string refused =
        "information:В имени этого файла есть перевод строки, в список его не добавить.";
    EXPECT_EQ(kinds(), (std::vector<std::string>{refused, refused}));
}

TEST_F(ListCommandsTest, SelectionChangeAppliesOnlyWithOneClick) {
    make();
    withEntries(3);
    // Selecting is enough to apply while one-click is on, and it enables the apply buttons, which
    // start disabled in the fake.
    commands().userSelected(1);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/1.bmp"});
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_EQ(view.counter, "всего: 3;  №=2");

    commands().setOneClick(false);
    commands().userSelected(2);
    // The count has not grown, so this selection only moved the position that applySelected() uses
    // next.
    EXPECT_EQ(wallpaper.paths.size(), 1u);
    commands().applySelected();
    EXPECT_EQ(wallpaper.paths.back(), "/p/2.bmp");

    wallpaper.accept = false;
    commands().applySelected();
    EXPECT_EQ(kinds(), std::vector<std::string>{"information:Что-то не получилось..."});
}

TEST_F(ListCommandsTest, RandomPickAvoidsTheSelectionAndReportsAnEmptyList) {
    make();
    commands().randomPick();
    EXPECT_EQ(kinds(), std::vector<std::string>{"plain:Дык, у вас тут нету ничего!"});
    EXPECT_TRUE(wallpaper.paths.empty());

    withEntries(2);
    model().setSelection(0);
    std::uint32_t seed = 0;
    // Successive known seeds replace chance, so a failing pick can be repeated.
    commands().setSeedSource([&] { return seed++; });
    for (int i = 0; i < 20; ++i) {
        // Needed in each turn, since the previous pick left index 1 selected and would have to
        // avoid that one.
        model().setSelection(0);
        commands().randomPick();
        EXPECT_EQ(model().selection(), 1);
    }
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>(20, "/p/1.bmp"));
    EXPECT_FALSE(view.buttonsEnabled);  // a selection by the program leaves the buttons alone
    EXPECT_EQ(view.counter, "всего: 2;  №=2");
}

TEST_F(ListCommandsTest, CopyPathAndOpenInEditor) {
    make();
    withEntries(2);
    commands().copySelectedPath();  // nothing selected: the clipboard is left alone
    // Set to a known text because the clipboard is shared by the whole process and may hold
    // something from earlier.
    QGuiApplication::clipboard()->setText("before");
    commands().copySelectedPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    model().setSelection(1);
    commands().copySelectedPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/p/1.bmp");

    commands().openListInEditor();
    // The file did not exist before; opening the list is what writes it.
    EXPECT_EQ(readFile(listFile()), "/p/0.bmp\r\n/p/1.bmp\r\n");
    EXPECT_EQ(opened, std::vector<std::string>{listFile()});

    chmod(listFile().c_str(), 0444);
    commands().openListInEditor();
    // The list cannot be saved any more, so the opener is not called again.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot create file " + listFile()});
}

TEST_F(ListCommandsTest, AutostartHintAndAbout) {
    make();
    commands().showAutostartHint();  // its offer to write the log-on entry is answered No
    commands().showAbout();
    // Three boxes from two calls: the hint, the question that follows it, and the about text.
    ASSERT_EQ(messenger.shown.size(), 3u);
    EXPECT_EQ(messenger.shown[0].text,
              std::string(25, ' ') +
                  "Для того, чтобы при запуске компа менялся фон,\n\rв автозагрузку надо прописать "
                  "ярлык типа: \"C:\\...\\murivex.exe -random_and_quit\"");
    EXPECT_EQ(messenger.shown[1].kind, "confirm");
    // Comparing from position 0 checks only how the text begins.
    EXPECT_EQ(messenger.shown[2].text.rfind("Murivex v. 5.5\n\r", 0), 0u);
}

TEST_F(ListCommandsTest, AddFolderScansWithTheRecursiveSettingAndRemembersTheFolder) {
    TempDir pics;
    writeFile(pics.file("a.bmp"), "x");
    ASSERT_EQ(mkdir(pics.file("sub").c_str(), 0700), 0);
    writeFile(pics.file("sub/b.jpg"), "x");
    make();
    view.folderAnswers = {std::nullopt, pics.path()};
    commands().addFolder();  // cancelled: nothing scanned or stored, the counter still refreshed
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(view.counterUpdates, 1);
    // After a cancelled dialog the program folder is still the starting point, passed without a
    // closing slash.
    EXPECT_EQ(view.folderDialogFolders.back(), programDir.path());
    commands().addFolder();
    EXPECT_EQ(entries(), std::vector<std::string>{pics.path() + "/a.bmp"});
    EXPECT_EQ(settings->readString("Dirs", "SelDirDlgDir", ""), pics.path());
    EXPECT_EQ(view.captions.back(), "Murivex v. 5.5");

    // Takes effect without a new Commands, because addFolder() reads the setting when it runs.
    settings->writeBool("Monitoring", "Recursive", true);
    view.folderAnswers = {pics.path()};
    commands().addFolder();
    EXPECT_EQ(view.folderDialogFolders.back(), pics.path());  // opens at the last choice
    // a.bmp appears twice, as a repeated scan does not look for entries already present.
    EXPECT_EQ(entries(), (std::vector<std::string>{pics.path() + "/a.bmp", pics.path() + "/a.bmp",
                                                   pics.path() + "/sub/b.jpg"}));
}

TEST_F(ListCommandsTest, AddFolderAndAddFileOfferEveryFormatOnlyWhileAllFormatsIsOn) {
    TempDir pics;
    for (const char* f : {"a.png", "b.bmp", "c.jpeg", "d.JPG", "e.txt"})
        writeFile(pics.file(f), "x");
    make();
    struct Case {
        const char* allFormats;  // the stored value, nullptr: no key
        std::vector<std::string> names;
    };
    // The case without a key has to come first: once "1" or "0" is written, the key stays in the
    // settings for the following cases. "0" then checks that the wider choice can be switched off
    // again.
    const Case cases[] = {
        {nullptr, {"b.bmp", "d.JPG"}},
        {"1", {"b.bmp", "c.jpeg", "d.JPG", "a.png"}},
        {"0", {"b.bmp", "d.JPG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allFormats ? c.allFormats : "(no key)");
        if (c.allFormats) settings->writeString("Monitoring", "AllFormats", c.allFormats);
        // The same Commands serves all the cases, so the entries of the previous one must go.
        model().clear();
        view.folderAnswers = {pics.path()};
        commands().addFolder();
        std::vector<std::string> expected;
        for (const std::string& n : c.names) expected.push_back(pics.file(n));
        EXPECT_EQ(entries(), expected);
        // Cancelled on purpose: the call is made only to see which filter the dialog offers.
        view.pictureAnswers = {std::nullopt};
        commands().addFile();
        // Only the "1" case has four names, so their number tells whether all formats are
        // expected.
        EXPECT_EQ(view.pictureDialogAllFormats.back(), c.names.size() == 4);
    }
}

TEST_F(ListCommandsTest, AddDialogsStartInTheDialogFolderTheListStaysInTheProgramFolder) {
    settings = std::make_unique<Settings>("murivex.INI");
    AppEnvironment env =
        testsupport::appEnvironment(*settings, messenger, wallpaper, programDir.path());
    // Has to be set before make(env), which builds the commands from this environment.
    env.dialogFolder = "/home/u/Pictures";  // an installed copy's
    make(env);
    session().startUp();
    // No answers are queued, so both dialogs are cancelled and leave only their starting folders
    // behind.
    commands().addFile();
    commands().addFolder();
    EXPECT_EQ(view.pictureDialogFolders, std::vector<std::string>{"/home/u/Pictures/"});
    EXPECT_EQ(view.folderDialogFolders, std::vector<std::string>{"/home/u/Pictures"});
    commands().openListInEditor();
    // The path given to the opener shows that the dialog folder has no influence on where the list
    // is kept.
    EXPECT_EQ(opened, std::vector<std::string>{programDir.path() + "/Fons.txt"});
}

namespace {

// An xdg-open on a PATH of its own: it records what it was asked to open, says `said`
// on its standard error and ends with `status`, as xdg-open does (3: no program for the
// file or a tool missing, 4: the program failed).
void xdgOpenStub(const TempDir& bin, int status, const std::string& said) {
    const std::string stub = bin.file("xdg-open");
    // The script keeps to shell built-ins, because the test's PATH holds nothing but this folder.
    // printf writes the argument without a line end, so the file can be compared with the path
    // exactly. `said` and the folder stand inside single quotes and must not contain one.
    writeFile(stub, "#!/bin/sh\nprintf '%s' \"$1\" > '" + bin.file("asked") + "'\necho '" + said +
                        "' >&2\nexit " + std::to_string(status) + "\n");
    // Without the execute permission the stub could not be started. ASSERT_EQ returns from its
    // function, which therefore has to be void.
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
}

}  // namespace

TEST_F(ListCommandsTest, OpenInEditorSaysWhyWhenTheDesktopCannotOpenTheList) {
    struct Case {
        const char* name;
        int status;            // -1: no xdg-open on PATH
        std::string expected;  // the information box; empty: none
    };
    const std::string said = "xdg-open: no method available for opening Fons.txt";
    const std::vector<Case> cases = {
        {"no xdg-open", -1,
         std::string(kNoEditor) +
             "xdg-open could not be started (it is not installed: xdg-utils): No such file or "
             "directory"},
        {"no program for text files", 3,
         std::string(kNoEditor) +
             "xdg-open ended with status 3 (no program for this kind of file, or a tool it "
             "needs is missing): " +
             said},
        {"the editor failed", 4,
         std::string(kEditorFailed) +
             "xdg-open ended with status 4 (the program for this file "
             "failed): " +
             said},
        {"opened", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir bin;
        if (c.status >= 0) xdgOpenStub(bin, c.status, said);
        // Declared after `bin`, so it is destroyed first in each turn, before the folder that PATH
        // names.
        testsupport::EnvGuard path("PATH", bin.path());
        messenger.shown.clear();
        make();
        // Replaces the recording opener, so that the stub on PATH is really started.
        commands().useDesktopOpener();
        withEntries(1);
        commands().openListInEditor();
        EXPECT_EQ(readFile(listFile()), "/p/0.bmp\r\n");  // saved before it is opened
        if (c.expected.empty()) {
            // The program runs on its own after openListInEditor() returns, so its trace has to be
            // waited for, up to five seconds.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return testsupport::fileExists(bin.file("asked")); }, 5000ms));
            // A condition that never holds uses up the full 300 ms. A box that must not appear can
            // only be checked by giving it time to do so.
            testsupport::waitUntil([] { return false; }, 300ms);  // its end is seen
            EXPECT_TRUE(messenger.shown.empty());
        } else {
            // Returns as soon as a box is shown; ASSERT ends the test if none comes in time.
            ASSERT_TRUE(testsupport::waitUntil([&] { return !messenger.shown.empty(); }, 5000ms));
            EXPECT_EQ(kinds(), std::vector<std::string>{"information:" + c.expected});
        }
        // Without a stub nothing could write the file. For statuses 3 and 4 it is there too, since
        // the stub records the path before it fails.
        if (c.status >= 0) {
            EXPECT_EQ(readFile(bin.file("asked")), listFile());
        }
    }
}

namespace {

std::vector<std::string> historyEntries(const std::string& stateFolder) {
    std::vector<std::string> out;
    for (const HistoryRecord& r : History(stateFolder).records())
        out.push_back((r.monitor == kEveryMonitor ? "*" : std::to_string(r.monitor)) + " " +
                      r.entry);
    return out;
}

}  // namespace

// Every change the commands make is recorded once it was taken (a refusal is not, nor the
// same picture again for a placement); "Назад" and "Вперёд" show the change before or
// after and select its entry, without a record; a new change after going back drops the
// changes stepped over. With no history the steps do nothing.
TEST_F(ListCommandsTest, ChangesAreRecordedAndBackAndForwardStepThroughThem) {
    make();
    withEntries(4);
    commands().historyBack();
    EXPECT_TRUE(wallpaper.paths.empty());
    for (int row : {0, 1, 2}) commands().userSelected(row);
    wallpaper.accept = false;
    commands().userSelected(3);  // refused: not a change
    wallpaper.accept = true;
    commands().choosePlacementMode(PlacementMode::Center);  // /p/3 again: not a change
    EXPECT_EQ(historyEntries(stateFolder()),
              (std::vector<std::string>{"* /p/0.bmp", "* /p/1.bmp", "* /p/2.bmp"}));

    wallpaper.paths.clear();
    commands().historyBack();
    commands().historyBack();
    commands().historyBack();  // at the oldest: nothing
    commands().historyForward();
    EXPECT_EQ(wallpaper.paths, (std::vector<std::string>{"/p/1.bmp", "/p/0.bmp", "/p/1.bmp"}));
    EXPECT_EQ(model().selection(), 1);
    EXPECT_EQ(view.counter, "всего: 4;  №=2");
    EXPECT_EQ(historyEntries(stateFolder()),
              (std::vector<std::string>{"* /p/0.bmp", "* /p/1.bmp", "* /p/2.bmp"}));

    commands().userSelected(3);
    EXPECT_EQ(historyEntries(stateFolder()),
              (std::vector<std::string>{"* /p/0.bmp", "* /p/1.bmp", "* /p/3.bmp"}));
    commands().historyForward();  // nothing ahead
    commands().historyBack();
    EXPECT_EQ(wallpaper.paths.back(), "/p/1.bmp");

    // An entry no longer in the list is shown all the same; the selection stays.
    model().removeAt(1);
    model().setSelection(2);
    commands().historyBack();
    EXPECT_EQ(wallpaper.paths.back(), "/p/0.bmp");
    EXPECT_EQ(model().selection(), 0);
    commands().historyForward();
    EXPECT_EQ(wallpaper.paths.back(), "/p/1.bmp");
    EXPECT_EQ(model().selection(), 0);
}

// A picture for each monitor: a random pick records one line for each monitor; a click
// records the window's monitor alone; going back gives every monitor what it had then.
TEST_F(ListCommandsTest, PerMonitorChangesAreRecordedByMonitorAndShownBackWhole) {
    writeFile(ini(), "[Wallpaper]\r\nPerMonitor=1\r\n");
    wallpaper.monitorList = {{"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}};
    make();
    withEntries(4);
    commands().setSeedSource([] { return 7u; });
    commands().randomPick();
    ASSERT_EQ(wallpaper.perMonitor.size(), 1u);
    const std::vector<std::string> first = wallpaper.perMonitor[0];
    commands().userSelected(model().selection() == 3 ? 2 : 3);  // monitor 0 only
    const std::vector<std::string> h = historyEntries(stateFolder());
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], "0 " + first[0]);
    EXPECT_EQ(h[1], "1 " + first[1]);
    EXPECT_EQ(h[2].substr(0, 2), "0 ");

    commands().historyBack();
    EXPECT_EQ(wallpaper.perMonitor.back(), first);
    EXPECT_EQ(model().entry(static_cast<std::size_t>(model().selection())), first[0]);
}

// An unattended run's change is recorded like the window's.
TEST_F(ListCommandsTest, AnUnattendedRunRecordsItsChange) {
    writeFile(listFile(), "/p/only.bmp\r\n");
    make(true);
    session().startUp();
    EXPECT_EQ(session().exitCode(), 0);
    EXPECT_EQ(historyEntries(stateFolder()), std::vector<std::string>{"* /p/only.bmp"});
}

// "--set" in the window: a listed file is selected and the counter follows; one not in the
// list is shown and recorded all the same, the selection kept. "--next" never shows the
// picture the history says is shown, and selects its pick.
TEST_F(ListCommandsTest, TheCommandsSelectWhatTheyShow) {
    make();
    withEntries(3);
    EXPECT_EQ(commands().applyFile("/p/2.bmp", -1), kExitChanged);
    EXPECT_EQ(model().selection(), 2);
    EXPECT_EQ(view.counter, "всего: 3;  №=3");
    EXPECT_EQ(commands().applyFile("/elsewhere/x.bmp", -1), kExitChanged);
    EXPECT_EQ(model().selection(), 2);
    EXPECT_EQ(wallpaper.paths.back(), "/elsewhere/x.bmp");
    EXPECT_EQ(commands().applyFile("/p/0.bmp", 1), kExitFailed);  // no monitor 1

    commands().applyFile("/p/1.bmp", -1);
    std::uint32_t seed = 0;
    commands().setSeedSource([&] { return seed++; });
    for (int i = 0; i < 10; ++i) {
        const std::string before = History(stateFolder()).current().lines().at(0);
        model().setSelection(-1);
        ASSERT_EQ(commands().applyNext(5), kExitChanged);
        EXPECT_NE(wallpaper.paths.back(), before);
        EXPECT_EQ(model().entry(static_cast<std::size_t>(model().selection())),
                  wallpaper.paths.back());
    }
}

// A slideshow step is a change like any other: one picture, or one for each monitor.
TEST_F(ListCommandsTest, SlideshowStepsAreRecorded) {
    make();
    withEntries(3);
    commands().applyEntryAt(1);
    EXPECT_EQ(historyEntries(stateFolder()), std::vector<std::string>{"* /p/1.bmp"});
    writeFile(ini(), "[Wallpaper]\r\nPerMonitor=1\r\n");
    wallpaper.monitorList = {{"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}};
    make();
    withEntries(3);
    commands().applyEntryAt(2);
    EXPECT_EQ(historyEntries(stateFolder()),
              (std::vector<std::string>{"* /p/1.bmp", "0 /p/2.bmp", "1 /p/0.bmp"}));
}

// A drawing reached by its content (no name the switch of all formats converts) is drawn
// for the largest monitor, as one named ".svg" is with the switch on.
TEST_F(ListCommandsTest, ADrawingToldByItsContentIsDrawnForTheLargestMonitor) {
    make();
    wallpaper.monitorList = {{"A", 0, 0, 640, 360}, {"B", 640, 0, 1600, 900}};
    const std::string drawing = programDir.file("drawing");
    writeFile(drawing,
              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 9'>"
              "<rect width='16' height='9' fill='#c03020'/></svg>");
    model().append(drawing);
    commands().applyEntryAt(0);
    EXPECT_EQ(kinds(), std::vector<std::string>{});
    ASSERT_EQ(wallpaper.paths.size(), 1u);
    const std::string bitmap = readFile(wallpaper.paths.back());
    ASSERT_GE(bitmap.size(), 26u);
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(bitmap[at + std::size_t(i)]);
        return v;
    };
    EXPECT_EQ(bitmap.substr(0, 2), "BM");
    EXPECT_EQ(le32(18), 1600u);
    EXPECT_EQ(le32(22), 900u);
}

namespace {

// A desktop that draws each monitor itself, or not (its own setting follows the monitors).
class MonitorsWallpaper : public testsupport::RecordingWallpaper {
  public:
    bool follows = false;
    std::vector<bool> askedPerMonitor;
    bool followsMonitorChanges(bool perMonitor) const override {
        const_cast<MonitorsWallpaper*>(this)->askedPerMonitor.push_back(perMonitor);
        return follows;
    }
};

class MonitorChangeTest : public testsupport::AppFixture {
  protected:
    MonitorsWallpaper desktop;
    murivex::AppLogic& makeOver() {
        settings = std::make_unique<murivex::Settings>("murivex.INI");
        return make(testsupport::appEnvironment(*settings, messenger, desktop, programDir.path()));
    }
};

}  // namespace

// Monitors that changed get what the history says each shows again: the one picture of
// every monitor, or each monitor's own with a monitor new to the history given the first
// one's; where the desktop follows by itself, or nothing was shown, nothing is set. Never a
// record, never a box, even when the desktop refuses.
TEST_F(MonitorChangeTest, TheHistorysPicturesAreShownAgainWhereTheDesktopDoesNotFollow) {
    const std::vector<WallpaperMonitor> three = {
        {"A", 0, 0, 100, 100}, {"B", 100, 0, 100, 100}, {"C", 200, 0, 100, 100}};
    struct Case {
        const char* what;
        std::vector<std::vector<ShownPicture>> history;  // changes, oldest first
        bool follows, accept;
        ExitStatus status;
        std::vector<std::string> single;                   // setWallpaper's paths
        std::vector<std::vector<std::string>> perMonitor;  // setWallpapers' lists
    };
    const Case cases[] = {
        {"one picture",
         {{{kEveryMonitor, "/p/a.bmp"}}},
         false,
         true,
         kExitChanged,
         {"/p/a.bmp"},
         {}},
        {"the last of several",
         {{{kEveryMonitor, "/p/a.bmp"}}, {{kEveryMonitor, "/p/b.bmp"}}},
         false,
         true,
         kExitChanged,
         {"/p/b.bmp"},
         {}},
        {"each monitor's, the third new",
         {{{0, "/p/a.bmp"}, {1, "/p/b.bmp"}}},
         false,
         true,
         kExitChanged,
         {},
         {{"/p/a.bmp", "/p/b.bmp", "/p/a.bmp"}}},
        {"a monitor's over every monitor's",
         {{{kEveryMonitor, "/p/a.bmp"}}, {{1, "/p/b.bmp"}}},
         false,
         true,
         kExitChanged,
         {},
         {{"/p/a.bmp", "/p/b.bmp", "/p/a.bmp"}}},
        {"refused: logged, no box",
         {{{kEveryMonitor, "/p/a.bmp"}}},
         false,
         false,
         kExitRefused,
         {"/p/a.bmp"},
         {}},
        {"the desktop follows", {{{kEveryMonitor, "/p/a.bmp"}}}, true, true, kExitChanged, {}, {}},
        {"no history", {}, false, true, kExitEmptyList, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(stateFolder());
        History history(stateFolder());
        for (const auto& change : c.history) ASSERT_TRUE(history.record(change));
        const std::vector<HistoryRecord> before = history.records();
        desktop = MonitorsWallpaper();
        desktop.monitorList = three;
        desktop.follows = c.follows;
        desktop.accept = c.accept;
        messenger.shown.clear();
        makeOver();
        EXPECT_EQ(commands().showAgainOnMonitors(), c.status);
        EXPECT_EQ(desktop.paths, c.single);
        EXPECT_EQ(desktop.perMonitor, c.perMonitor);
        EXPECT_TRUE(messenger.shown.empty()) << kinds().front();
        EXPECT_EQ(history.records().size(), before.size()) << "no record of its own";
        if (!c.history.empty()) {
            EXPECT_EQ(desktop.askedPerMonitor,
                      std::vector<bool>{c.history.back().front().monitor != kEveryMonitor});
        }
    }
}
