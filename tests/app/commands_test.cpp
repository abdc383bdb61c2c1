/*
 * Drives the commands behind the main window without a real window, wallpaper change or message
 * box. The fixture builds a Commands over temporary program and configuration folders and hands it
 * recording doubles. A test prepares files, settings or queued dialog answers, calls commands,
 * then compares what the doubles recorded, what the model holds and what reached the disk. The
 * cases run from start-up and saving at close, through editing the list and applying a picture, to
 * folder scans that let window events run in between.
 */
#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <QClipboard>
#include <QGuiApplication>

#include "app/commands.h"
#include "env_guard.h"
#include "fake_view.h"
#include "make_commands.h"
#include "recording.h"
#include "temp_dir.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Members are constructed in the order written and destroyed in reverse, so both folders exist
// before the guard uses one, and at the end of a test the Commands goes before the doubles and the
// Settings it was given. gtest builds a new fixture for each test, so no list or recorded message
// carries over.
class CommandsTest : public ::testing::Test {
  protected:
    TempDir programDir, configDir;
    // Points the settings at configDir, so a test neither reads nor changes the settings of the
    // person running it. ini() relies on the file lying directly in this folder.
    testsupport::EnvGuard config{"XDG_CONFIG_HOME", configDir.path()};
    std::unique_ptr<Settings> settings;
    testsupport::RecordingMessenger messenger;
    testsupport::RecordingWallpaper wallpaper;
    testsupport::FakeView view;
    std::unique_ptr<Commands> commands;

    // Settings comes first because makeCommands is handed the object. A further call in the same
    // test gives a Commands with an empty list, but the view and the messenger stay, with all they
    // have recorded so far.
    Commands& make(bool unattended = false) {
        settings = std::make_unique<Settings>("murivex.INI");
        commands = testsupport::makeCommands(*settings, messenger, wallpaper, programDir.path(),
                                             unattended);
        commands->setView(&view);
        // Notes the path and answers true, so opening the list starts no program.
        commands->setOpener([this](const std::string& p) {
            opened.push_back(p);
            return true;
        });
        return *commands;
    }
    std::vector<std::string> opened;

    std::string listFile() const { return programDir.file("Fons.txt"); }
    std::string ini() const { return configDir.file("murivex.INI"); }
    // Reads the live model, not the list file, so a test can tell a change in memory from a save.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < commands->model().size(); ++i)
            out.push_back(commands->model().entry(i));
        return out;
    }
    // Appends straight to the model, without a dialog. In an empty list the number in the name
    // equals the index, so a recorded path shows which entry was used. The files do not exist; a
    // .bmp path reaches the wallpaper recorder as it stands.
    void withEntries(int n) {
        for (int i = 0; i < n; ++i) commands->model().append("/p/" + std::to_string(i) + ".bmp");
    }
    // Joins kind and text, as in "error:Cannot open file ...", so a single comparison checks the
    // number, order, type and wording of the boxes.
    std::vector<std::string> kinds() const {
        std::vector<std::string> k;
        for (auto& s : messenger.shown) k.push_back(s.kind + ":" + s.text);
        return k;
    }
};

}  // namespace

TEST_F(CommandsTest, FirstStartUsesDefaultsAndLoadsTheListFile) {
    writeFile(listFile(), "/p/a.jpg\r\n/p/b.bmp\r\n");
    Commands& c = make();
    ASSERT_TRUE(c.creationSequence(false));
    EXPECT_EQ(entries(), (std::vector<std::string>{"/p/a.jpg", "/p/b.bmp"}));
    ASSERT_EQ(view.applied.size(), 1u);
    // The fake view starts at 191, 103 with 783 by 420, so these values cannot be an echo of its
    // own placement.
    EXPECT_EQ(view.applied[0].left, 0);
    EXPECT_EQ(view.applied[0].top, 0);
    EXPECT_EQ(view.applied[0].width, 400);
    EXPECT_EQ(view.applied[0].height, 300);
    EXPECT_EQ(c.pictureDialogFolder(), programDir.path());
    EXPECT_EQ(c.folderDialogFolder(), programDir.path());
    // The fake starts with the panel visible and this flag true, so false proves that start-up hid
    // the items.
    EXPECT_FALSE(view.showPanelItems);
    EXPECT_TRUE(messenger.shown.empty());
    EXPECT_FALSE(testsupport::fileExists(ini()));  // start-up only reads
}

TEST_F(CommandsTest, StoredPlacementAndFoldersAreRestored) {
    // Numbers may be decimal or hexadecimal in two spellings: $14 is 16 + 4 = 20, and 0x1F4 is 256
    // + 240 + 4 = 500.
    writeFile(ini(),
              "[Form1_poz]\r\nLeft=10\r\nTop=$14\r\nWidth=500\r\nHeight=0x1F4\r\n"
              "[Dirs]\r\nSelFileDlgDir=/pics/\r\nSelDirDlgDir=/albums\r\n");
    Commands& c = make();
    c.creationSequence(false);
    ASSERT_EQ(view.applied.size(), 1u);
    EXPECT_EQ(view.applied[0].top, 20);
    EXPECT_EQ(view.applied[0].height, 500);
    // Folders come back as stored, with or without a closing slash.
    EXPECT_EQ(c.pictureDialogFolder(), "/pics/");
    EXPECT_EQ(c.folderDialogFolder(), "/albums");
}

TEST_F(CommandsTest, MonitoringOnWithNoFoldersIgnoresTheListFile) {
    // The entry is there so that a start-up which did read the file would show it.
    writeFile(listFile(), "/p/a.jpg\r\n");
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\n");
    Commands& c = make();
    c.creationSequence(false);
    EXPECT_TRUE(entries().empty());
    c.closeQuery();  // the list built at start is what is saved
    // The old entry is overwritten: with monitoring on and no folders, start and close together
    // empty the list file.
    EXPECT_EQ(readFile(listFile()), "");
}

TEST_F(CommandsTest, MonitoredFoldersAreScannedInOrder) {
    TempDir a, b;
    writeFile(a.file("1.jpg"), "x");
    writeFile(b.file("2.bmp"), "x");
    // Dir3 names the first folder again after an empty Dir2. The expected list holds 1.jpg once,
    // so nothing is added from beyond the gap.
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + a.path() + "\r\nDir1=" + b.path() +
                         "\r\nDir2=\r\nDir3=" + a.path() + "\r\n");
    Commands& c = make();
    c.creationSequence(false);
    EXPECT_EQ(entries(), (std::vector<std::string>{a.path() + "/1.jpg", b.path() + "/2.bmp"}));
}

TEST_F(CommandsTest, UnreadableListFileIsReportedSkipsTheRestAndIsNotOverwritten) {
    // A directory under the list's name makes reading fail while the name still exists, and gives
    // the check at the end something to recognise.
    ASSERT_EQ(mkdir(listFile().c_str(), 0700), 0);
    Commands& c = make();
    EXPECT_FALSE(c.creationSequence(false));
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot open file " + listFile()});
    EXPECT_TRUE(view.applied.empty());  // the remaining steps were skipped
    c.closeQuery();
    EXPECT_TRUE(testsupport::fileExists(ini()));  // the placement is still saved
    struct stat st;
    // Still a directory after the close, so the failed load kept the save from replacing it with
    // the empty list in memory.
    ASSERT_EQ(stat(listFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(CommandsTest, CloseQuerySavesPlacementThenListAndRespectsReadOnlyLists) {
    Commands& c = make();
    withEntries(2);
    // closeQuery asks the view for its placement at that moment; nothing was applied through
    // start-up here.
    view.current = {5, 6, 700, 480};
    EXPECT_TRUE(c.closeQuery());
    EXPECT_EQ(readFile(listFile()), "/p/0.bmp\r\n/p/1.bmp\r\n");
    const std::string stored = readFile(ini());
    // Compares the whole file, so closing may not write further keys or sections, and lines must
    // end in CR LF.
    EXPECT_EQ(stored, "[Form1_poz]\r\nLeft=5\r\nTop=6\r\nWidth=700\r\nHeight=480\r\n");

    // The model still holds two entries, so a save would visibly replace this line.
    writeFile(listFile(), "mine\r\n");
    chmod(listFile().c_str(), 0444);
    c.closeQuery();
    EXPECT_EQ(readFile(listFile()), "mine\r\n");
    // At close a read-only list is passed over silently, while opening it in the editor reports an
    // error for the same state.
    EXPECT_TRUE(messenger.shown.empty());
}

TEST_F(CommandsTest, RefusedSettingsWriteAtCloseIsReportedAndTheListIsNotSaved) {
    writeFile(configDir.file("file"), "x");
    // "file" is a regular file, so no folder can be made below it. The guard is set before make()
    // so that the Settings built there already meets the unusable path.
    testsupport::EnvGuard unusable("XDG_CONFIG_HOME", configDir.file("file/sub"));  // not creatable
    Commands& c = make();
    withEntries(1);
    // A failed save does not hold the window open: the answer is still true.
    EXPECT_TRUE(c.closeQuery());
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Unable to write to murivex.INI"});
    // The placement is written before the list, and its failure ends the saving there.
    EXPECT_FALSE(testsupport::fileExists(listFile()));
}

TEST_F(CommandsTest, RefreshReloadsTheListKeepsThePlacementAndResetsTheCounter) {
    writeFile(listFile(), "/p/a.jpg\r\n");
    Commands& c = make();
    c.creationSequence(false);
    // Exists only in memory, so it has to vanish when the list is read again.
    c.model().append("/unsaved.jpg");
    // Forgets the placement applied at start-up; a new record after refresh() would mean that the
    // window was moved.
    view.applied.clear();
    c.refresh();
    EXPECT_EQ(entries(), std::vector<std::string>{"/p/a.jpg"});
    EXPECT_TRUE(view.applied.empty());
    // The second number is the selection plus one, so 0 stands for no selection (-1).
    EXPECT_EQ(view.counter, "всего: 1;  №=0");
}

TEST_F(CommandsTest, DeleteKeyReselectionRule) {
    struct Case {
        int count, selected, left, selectedAfter;
    };
    // Deleting 3 of 5 selects 2, the entry before it. Deleting 1 of 10 keeps index 1, which now
    // holds the entry that followed. Deleting index 0 leaves nothing selected, even with two
    // entries left. With no selection nothing is deleted.
    for (Case k : {Case{5, 3, 4, 2}, Case{10, 1, 9, 1}, Case{3, 0, 2, -1}, Case{5, 4, 4, 3},
                   Case{1, 0, 0, -1}, Case{4, -1, 4, -1}}) {
        Commands& c = make();
        withEntries(k.count);
        c.model().setSelection(k.selected);
        // Reset after the setup, so that only the update made by the deletion counts; the case
        // without a selection must refresh the counter too.
        view.counterUpdates = 0;
        c.deleteByKey();
        EXPECT_EQ(static_cast<int>(c.model().size()), k.left) << k.count << "/" << k.selected;
        EXPECT_EQ(c.model().selection(), k.selectedAfter) << k.count << "/" << k.selected;
        EXPECT_EQ(view.counterUpdates, 1);
    }
}

TEST_F(CommandsTest, ClearAsksAndOnlyYesClears) {
    Commands& c = make();
    withEntries(3);
    // No answer is queued, which the messenger treats as No, so the three entries stay.
    c.clearList();
    EXPECT_EQ(c.model().size(), 3u);
    messenger.confirmAnswers = {true};
    c.clearList();
    EXPECT_EQ(c.model().size(), 0u);
    EXPECT_EQ(kinds(),
              (std::vector<std::string>{"confirm:Вы уверены, что хотите очистить список?",
                                        "confirm:Вы уверены, что хотите очистить список?"}));
    EXPECT_EQ(view.counter, "всего: 0;  №=0");
}

TEST_F(CommandsTest, AddFileAppendsAndRemembersItsFolder) {
    Commands& c = make();
    // One answer is taken for each showing of the dialog; nullopt means that the user cancelled.
    view.pictureAnswers = {std::nullopt, std::string("/photos/sea/x.jpg"), std::string("/y.jpe"),
                           std::string("/new\nline.jpg"), std::string("/cr\r.jpg")};
    c.addFile();  // cancelled: nothing stored, counter still refreshed
    // The picture dialog gets its folder with a closing slash, although pictureDialogFolder()
    // returns the program folder without one.
    EXPECT_EQ(view.pictureDialogFolders.back(), programDir.path() + "/");
    EXPECT_FALSE(testsupport::fileExists(ini()));
    EXPECT_EQ(view.counter, "всего: 0;  №=0");
    c.addFile();
    c.addFile();
    // The third showing opens where the second one found x.jpg.
    EXPECT_EQ(view.pictureDialogFolders.back(), "/photos/sea/");
    EXPECT_EQ(entries(), (std::vector<std::string>{"/photos/sea/x.jpg", "/y.jpe"}));
    // /y.jpe lies in the root, whose remembered folder is the slash alone.
    EXPECT_EQ(settings->readString("Dirs", "SelFileDlgDir", ""), "/");
    EXPECT_EQ(view.counter, "всего: 2;  №=0");
    // A name with a line break would come back from the list file as two entries.
    c.addFile();
    c.addFile();
    // Both the line feed and the carriage return are refused, since the list file separates
    // entries with these characters.
    EXPECT_EQ(entries(), (std::vector<std::string>{"/photos/sea/x.jpg", "/y.jpe"}));
    const std::string refused =
        "information:В имени этого файла есть перевод строки, в список его не добавить.";
    EXPECT_EQ(kinds(), (std::vector<std::string>{refused, refused}));
}

TEST_F(CommandsTest, SelectionChangeAppliesOnlyWithOneClick) {
    Commands& c = make();
    withEntries(3);
    // One-click is on unless switched off, so a selection by the user applies the picture at once.
    // Index 1 is shown as number 2.
    c.userSelected(1);
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/1.bmp"});
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_EQ(view.counter, "всего: 3;  №=2");

    c.setOneClick(false);
    c.userSelected(2);
    // Still one path: the selection moved to index 2 without applying it, and applySelected() then
    // uses it.
    EXPECT_EQ(wallpaper.paths.size(), 1u);
    c.applySelected();
    EXPECT_EQ(wallpaper.paths.back(), "/p/2.bmp");

    // The recorder now refuses the picture. As kinds() holds this one message, the earlier
    // successful applications showed nothing.
    wallpaper.accept = false;
    c.applySelected();
    EXPECT_EQ(kinds(), std::vector<std::string>{"information:Что-то не получилось..."});
}

TEST_F(CommandsTest, RandomPickAvoidsTheSelectionAndReportsAnEmptyList) {
    Commands& c = make();
    c.randomPick();
    EXPECT_EQ(kinds(), std::vector<std::string>{"plain:Дык, у вас тут нету ничего!"});
    EXPECT_TRUE(wallpaper.paths.empty());

    withEntries(2);
    c.model().setSelection(0);
    std::uint32_t seed = 0;
    // Returns 0, 1, 2 and so on, which makes the picks repeatable. It refers to the local seed, so
    // no pick may follow the end of this test.
    c.setSeedSource([&] { return seed++; });
    for (int i = 0; i < 20; ++i) {
        // Each pick moves the selection to 1, so it is put back to 0 before the next. With two
        // entries, avoiding index 0 leaves only index 1.
        c.model().setSelection(0);
        c.randomPick();
        EXPECT_EQ(c.model().selection(), 1);
    }
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>(20, "/p/1.bmp"));
    EXPECT_FALSE(view.buttonsEnabled);  // a selection by the program leaves the buttons alone
    EXPECT_EQ(view.counter, "всего: 2;  №=2");
}

TEST_F(CommandsTest, UnattendedStartAppliesOneEntryAndPostsAClose) {
    writeFile(listFile(), "/p/a.bmp\r\n/p/b.bmp\r\n");
    Commands& c = make(true);
    c.creationSequence(false);
    // Either entry may be picked, so the number of applied pictures is checked and not the path.
    ASSERT_EQ(wallpaper.paths.size(), 1u);
    EXPECT_EQ(view.closeRequests, 1);
    EXPECT_EQ(c.exitCode(), 0);
}

TEST_F(CommandsTest, UnattendedStartThatLeavesTheWallpaperEndsWithItsOwnStatus) {
    struct Case {
        const char* list;
        bool accept;
        int status;
        const char* shown;
    } cases[] = {
        {"/p/a.bmp\r\n", false, kExitRefused, "information:Что-то не получилось..."},
        {"", true, kExitEmptyList, "plain:Дык, у вас тут нету ничего!"},
        {"\r\n", false, kExitRefused, "information:Что-то не получилось..."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.list);
        // Messenger and view serve all the cases, so their records are cleared before the next
        // Commands is made.
        messenger.shown.clear();
        view.closeRequests = 0;
        wallpaper.accept = k.accept;
        writeFile(listFile(), k.list);
        Commands& c = make(true);
        c.creationSequence(false);
        EXPECT_EQ(kinds(), std::vector<std::string>{k.shown});
        EXPECT_EQ(view.closeRequests, 1);
        EXPECT_EQ(c.exitCode(), k.status);
    }
}

TEST_F(CommandsTest, UnattendedStartThatFailsEndsWithAFailureStatus) {
    TempDir pics;
    // The extension selects JPEG decoding, which fails on this text before a path is handed to the
    // wallpaper.
    writeFile(pics.file("bad.jpg"), "not a jpeg");
    writeFile(listFile(), pics.file("bad.jpg") + "\r\n");
    Commands& c = make(true);
    EXPECT_FALSE(c.creationSequence(false));
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:JPEG error #53"});
    // The close is posted even though start-up returned false; otherwise an unattended run would
    // stay open after an error.
    EXPECT_EQ(view.closeRequests, 1);
    EXPECT_EQ(c.exitCode(), 1);
    EXPECT_TRUE(wallpaper.paths.empty());
}

TEST_F(CommandsTest, CopyPathAndOpenInEditor) {
    Commands& c = make();
    withEntries(2);
    c.copySelectedPath();  // nothing selected: the clipboard is left alone
    // Known text in the clipboard shows whether the next call touches it. The clipboard needs an
    // existing QGuiApplication.
    QGuiApplication::clipboard()->setText("before");
    c.copySelectedPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    c.model().setSelection(1);
    c.copySelectedPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/p/1.bmp");

    // The list is saved first, so the program that opens it sees the entries now in memory.
    c.openListInEditor();
    EXPECT_EQ(readFile(listFile()), "/p/0.bmp\r\n/p/1.bmp\r\n");
    EXPECT_EQ(opened, std::vector<std::string>{listFile()});

    chmod(listFile().c_str(), 0444);
    c.openListInEditor();
    // No second path: when the save fails, the outdated file is not opened.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot create file " + listFile()});
}

TEST_F(CommandsTest, AutostartHintAndAbout) {
    Commands& c = make();
    c.showAutostartHint();
    c.showAbout();
    ASSERT_EQ(messenger.shown.size(), 2u);
    EXPECT_EQ(messenger.shown[0].text,
              std::string(25, ' ') +
                  "Для того, чтобы при запуске компа менялся фон,\n\rв автозагрузку надо прописать "
                  "ярлык типа: \"C:\\...\\murivex.exe -random_and_quit\"");
    // rfind with position 0 tests for a prefix, which leaves the rest of the text free to change.
    EXPECT_EQ(messenger.shown[1].text.rfind("Murivex v. 5.5\n\r", 0), 0u);
}

TEST_F(CommandsTest, AddFolderScansWithTheRecursiveSettingAndRemembersTheFolder) {
    TempDir pics;
    writeFile(pics.file("a.bmp"), "x");
    ASSERT_EQ(mkdir(pics.file("sub").c_str(), 0700), 0);
    writeFile(pics.file("sub/b.jpg"), "x");
    Commands& c = make();
    view.folderAnswers = {std::nullopt, pics.path()};
    c.addFolder();  // cancelled: nothing scanned or stored, the counter still refreshed
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(view.counterUpdates, 1);
    // The folder dialog gets the path without the closing slash that the picture dialog receives.
    EXPECT_EQ(view.folderDialogFolders.back(), programDir.path());
    c.addFolder();
    // Without a stored Recursive value the scan stays in the chosen folder, so sub/b.jpg is
    // missing.
    EXPECT_EQ(entries(), std::vector<std::string>{pics.path() + "/a.bmp"});
    EXPECT_EQ(settings->readString("Dirs", "SelDirDlgDir", ""), pics.path());
    EXPECT_EQ(view.captions.back(), "Murivex v. 5.5");

    // Written after the Commands was made: the setting is read when a folder is added, not kept
    // from construction.
    settings->writeBool("Monitoring", "Recursive", true);
    view.folderAnswers = {pics.path()};
    c.addFolder();
    EXPECT_EQ(view.folderDialogFolders.back(), pics.path());  // opens at the last choice
    // The second scan adds a.bmp again; entries already in the list are not filtered out.
    EXPECT_EQ(entries(), (std::vector<std::string>{pics.path() + "/a.bmp", pics.path() + "/a.bmp",
                                                   pics.path() + "/sub/b.jpg"}));
}

TEST_F(CommandsTest, ScanHandsOverToTheWindowWithTheListWholeAtMostOnceAFrame) {
    TempDir pics;
    writeFile(pics.file("a.jpg"), "x");
    for (const char* f : {"sub1", "sub2"}) ASSERT_EQ(mkdir(pics.file(f).c_str(), 0700), 0);
    writeFile(pics.file("sub1/b.jpg"), "x");
    writeFile(pics.file("sub1/c.jpg"), "x");
    writeFile(pics.file("sub2/d.jpg"), "x");
    Commands& c = make();
    settings->writeBool("Monitoring", "Recursive", true);
    const std::string d = pics.path();

    // Rounds come after entries of subfolder listings (each one at once on a screen
    // that refreshes without pause, the later ones spaced out while they take time):
    // the caption names the entry reached, and every entry found before it is already
    // in the list when the events run.
    const std::string s = "Murivex v. 5.5: searching: ";
    // The number is the list size due at that caption: 1 at sub1 (a.jpg), 3 at sub1/c.jpg (a, b
    // and c), 4 once sub2 is done. The timing decides which later rounds occur, so the map gives
    // what is allowed and not a fixed sequence.
    const std::map<std::string, std::size_t> foundBefore = {
        {s + d + "/sub1", 1}, {s + d + "/sub1/c.jpg", 3}, {s + d + "/sub1/", 3},
        {s + d + "/sub2", 3}, {s + d + "/sub2/", 4},      {s + d + "/", 4}};
    std::vector<std::pair<std::string, std::size_t>> rounds;
    // Relies on the caption being set before the events run; with none set yet, back() would have
    // nothing to return.
    view.onEvents = [&] { rounds.emplace_back(view.captions.back(), c.model().size()); };
    c.scanFolder(d);
    ASSERT_FALSE(rounds.empty());
    EXPECT_EQ(rounds.front().first, s + d + "/sub1");  // the first round comes at once
    for (const auto& [caption, size] : rounds) {
        // Stops at an unexpected caption and names it, before at() would throw on the missing key.
        ASSERT_EQ(foundBefore.count(caption), 1u) << caption;
        EXPECT_EQ(size, foundBefore.at(caption)) << caption;
    }
    // Only round captions reach the view, in scan order, and the plain one at the end.
    ASSERT_EQ(view.captions.size(), rounds.size() + 1);
    EXPECT_EQ(view.captions.back(), "Murivex v. 5.5");
    EXPECT_EQ(c.model().size(), 4u);

    // A clear started in a round does not stop the scan: it goes on appending.
    view.onEvents = [&] {
        c.model().clear();
        // The hook removes itself, so only the first round clears the list; later rounds are
        // merely counted.
        view.onEvents = nullptr;
    };
    c.model().clear();
    c.scanFolder(d);
    // The first round comes at sub1, when the list holds only a.jpg. The clear drops that entry,
    // and b, c and d are appended afterwards.
    EXPECT_EQ(entries(),
              (std::vector<std::string>{d + "/sub1/b.jpg", d + "/sub1/c.jpg", d + "/sub2/d.jpg"}));

    // A scan shorter than one refresh of a slow screen shows no searching caption, only
    // the plain one at the end, and the whole list.
    view.captions.clear();
    // The scan ends long before an hour has passed, so no round falls due, not even a first one.
    view.frame = std::chrono::hours(1);
    const int eventRounds = view.eventRounds;
    c.model().clear();
    c.scanFolder(d);
    EXPECT_EQ(view.captions, std::vector<std::string>{"Murivex v. 5.5"});
    EXPECT_EQ(view.eventRounds, eventRounds);
    EXPECT_EQ(c.model().size(), 4u);
}

TEST_F(CommandsTest, AddDialogsStartInTheDialogFolderTheListStaysInTheProgramFolder) {
    settings = std::make_unique<Settings>("murivex.INI");
    // Built by hand instead of through make(), because the dialog folder has to be set before the
    // Commands is constructed.
    Commands::Environment env =
        testsupport::commandsEnvironment(*settings, messenger, wallpaper, programDir.path());
    env.dialogFolder = "/home/u/Pictures";  // an installed copy's
    Commands c(env);
    c.setView(&view);
    c.creationSequence(false);
    // Both answer queues are empty, so the dialogs count as cancelled, yet the fake still records
    // the folder each was opened with.
    c.addFile();
    c.addFolder();
    EXPECT_EQ(view.pictureDialogFolders, std::vector<std::string>{"/home/u/Pictures/"});
    EXPECT_EQ(view.folderDialogFolders, std::vector<std::string>{"/home/u/Pictures"});
    EXPECT_EQ(c.listFilePath(), programDir.path() + "/Fons.txt");
}

TEST_F(CommandsTest, UnwritableProgramFolderAtCloseIsReportedAfterThePlacementIsSaved) {
    settings = std::make_unique<Settings>("murivex.INI");
    // No such folder: nothing can be created in it.
    Commands::Environment env =
        testsupport::commandsEnvironment(*settings, messenger, wallpaper, programDir.file("gone"));
    Commands c(env);
    c.setView(&view);
    c.model().append("/p/x.jpg");
    // Closing goes ahead although the list could not be written.
    EXPECT_TRUE(c.closeQuery());
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot create file " +
                                                programDir.file("gone") + "/Fons.txt"});
    // The reverse of a refused settings write: the placement comes first, so a failure of the list
    // cannot lose it.
    EXPECT_NE(readFile(ini()).find("[Form1_poz]"), std::string::npos);
}
