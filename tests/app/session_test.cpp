// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "app/list_file_keeper.h"
#include "app_fixture.h"
#include "log_capture.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class SessionTest : public testsupport::AppFixture {};

}  // namespace

TEST_F(SessionTest, FirstStartUsesDefaultsAndLoadsTheListFile) {
    writeFile(listFile(), "/p/a.jpg\r\n/p/b.bmp\r\n");
    make();
    ASSERT_TRUE(session().startUp());
    EXPECT_EQ(entries(), (std::vector<std::string>{"/p/a.jpg", "/p/b.bmp"}));
    ASSERT_EQ(view.applied.size(), 1u);
    // With no settings file the view still gets exactly one placement, built from the defaults:
    // 400 by 300 at the top left corner.
    EXPECT_EQ(view.applied[0].left, 0);
    EXPECT_EQ(view.applied[0].top, 0);
    EXPECT_EQ(view.applied[0].width, 400);
    EXPECT_EQ(view.applied[0].height, 300);
    // Both dialogs fall back to the program's folder while no [Dirs] section names another.
    EXPECT_EQ(commands().pictureDialogFolder(), programDir.path());
    EXPECT_EQ(commands().folderDialogFolder(), programDir.path());
    EXPECT_FALSE(view.showPanelItems);
    EXPECT_TRUE(messenger.shown.empty());
    EXPECT_FALSE(testsupport::fileExists(ini()));  // start-up only reads
}

TEST_F(SessionTest, StoredPlacementAndFoldersAreRestored) {
    // The numbers mix decimal with two hexadecimal spellings. $14 is 1 * 16 + 4 = 20, and 0x1F4 is
    // 256 + 240 + 4 = 500, the values expected below.
    writeFile(ini(),
              "[Form1_poz]\r\nLeft=10\r\nTop=$14\r\nWidth=500\r\nHeight=0x1F4\r\n"
              "[Dirs]\r\nSelFileDlgDir=/pics/\r\nSelDirDlgDir=/albums\r\n");
    make();
    session().startUp();
    ASSERT_EQ(view.applied.size(), 1u);
    EXPECT_EQ(view.applied[0].top, 20);
    EXPECT_EQ(view.applied[0].height, 500);
    // The stored text comes back as it stands, with its trailing slash.
    EXPECT_EQ(commands().pictureDialogFolder(), "/pics/");
    EXPECT_EQ(commands().folderDialogFolder(), "/albums");
}

TEST_F(SessionTest, MonitoringOnWithNoFoldersIgnoresTheListFile) {
    writeFile(listFile(), "/p/a.jpg\r\n");
    // Enabled without any DirN key still means monitoring: the list is built from no folders and
    // stays empty, although the list file has an entry.
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\n");
    make();
    session().startUp();
    EXPECT_TRUE(entries().empty());
    session().saveOnClose();  // the list built at start is what is saved
    EXPECT_EQ(readFile(listFile()), "");
}

TEST_F(SessionTest, MonitoredFoldersAreScannedInOrder) {
    TempDir a, b;
    writeFile(a.file("1.jpg"), "x");
    writeFile(b.file("2.bmp"), "x");
    // Dir2 is empty and Dir3 repeats Dir0. Neither adds an entry, so 1.jpg is listed once and the
    // order follows the numbers of the keys.
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + a.path() + "\r\nDir1=" + b.path() +
                         "\r\nDir2=\r\nDir3=" + a.path() + "\r\n");
    make();
    session().startUp();
    EXPECT_EQ(entries(), (std::vector<std::string>{a.path() + "/1.jpg", b.path() + "/2.bmp"}));
}

// A close that would write the same bytes leaves the file alone, whether the list mirrors
// the monitored folders or was loaded from the file; a folder that changed is written.
TEST_F(SessionTest, AListFileMirroringUnchangedFoldersIsNotRewritten) {
    auto inode = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(listFile().c_str(), &st), 0);
        return st.st_ino;
    };
    TempDir a;
    writeFile(a.file("1.jpg"), "x");
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + a.path() + "\r\n");
    writeFile(listFile(), a.file("1.jpg") + "\r\n");
    const ino_t first = inode();
    make();
    session().startUp();
    session().saveOnClose();
    EXPECT_EQ(inode(), first);

    writeFile(a.file("2.jpg"), "x");
    make();
    session().startUp();
    session().saveOnClose();
    EXPECT_NE(inode(), first);
    EXPECT_EQ(readFile(listFile()), a.file("1.jpg") + "\r\n" + a.file("2.jpg") + "\r\n");

    writeFile(ini(), "");
    const ino_t loaded = inode();
    make();
    session().startUp();
    session().saveOnClose();
    EXPECT_EQ(inode(), loaded);
}

TEST_F(SessionTest, UnreadableListFileIsReportedSkipsTheRestAndIsNotOverwritten) {
    // A folder in the file's place makes reading fail for every user, root included, which taking
    // away permissions would not.
    ASSERT_EQ(mkdir(listFile().c_str(), 0700), 0);
    make();
    EXPECT_FALSE(session().startUp());
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot open file " + listFile()});
    EXPECT_TRUE(view.applied.empty());  // the remaining steps were skipped
    // The list in memory is empty only because loading failed, so a close must not put it in the
    // file's place. The folder has to be there still.
    session().saveOnClose();
    EXPECT_TRUE(testsupport::fileExists(ini()));  // the placement is still saved
    struct stat st;
    ASSERT_EQ(stat(listFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SessionTest, SaveOnCloseSavesPlacementThenListAndRespectsReadOnlyLists) {
    make();
    withEntries(2);
    // The order is left, top, width, height, matching the four keys expected in the settings file.
    view.current = {5, 6, 700, 480};
    session().saveOnClose();
    EXPECT_EQ(readFile(listFile()), "/p/0.bmp\r\n/p/1.bmp\r\n");
    const std::string stored = readFile(ini());
    EXPECT_EQ(stored, "[Form1_poz]\r\nLeft=5\r\nTop=6\r\nWidth=700\r\nHeight=480\r\n");

    writeFile(listFile(), "mine\r\n");
    // A list file without write permission is left as it is, and the close says nothing about it.
    chmod(listFile().c_str(), 0444);
    session().saveOnClose();
    EXPECT_EQ(readFile(listFile()), "mine\r\n");
    EXPECT_TRUE(messenger.shown.empty());
}

TEST_F(SessionTest, RefusedSettingsWriteAtCloseIsReportedAndTheListIsNotSaved) {
    writeFile(configDir.file("file"), "x");
    // The settings folder would have to be made beneath a regular file, which cannot work. The
    // list file is absent afterwards because the placement goes first and its failure ends the
    // close.
    testsupport::EnvGuard unusable("XDG_CONFIG_HOME", configDir.file("file/sub"));  // not creatable
    make();
    withEntries(1);
    session().saveOnClose();
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Unable to write to murivex.INI"});
    EXPECT_FALSE(testsupport::fileExists(listFile()));
}

TEST_F(SessionTest, RefreshReloadsTheListKeepsThePlacementAndResetsTheCounter) {
    writeFile(listFile(), "/p/a.jpg\r\n");
    make();
    session().startUp();
    model().append("/unsaved.jpg");
    // Emptied so that a placement applied by refresh() itself would show up.
    view.applied.clear();
    session().refresh();
    EXPECT_EQ(entries(), std::vector<std::string>{"/p/a.jpg"});
    EXPECT_TRUE(view.applied.empty());
    // The total is counted anew from the reloaded list, and the position goes back to 0.
    EXPECT_EQ(view.counter, "всего: 1;  №=0");
}

TEST_F(SessionTest, UnattendedStartAppliesOneEntryAndPostsAClose) {
    writeFile(listFile(), "/p/a.bmp\r\n/p/b.bmp\r\n");
    make(true);
    session().startUp();
    // The list has two entries, yet only one path may reach the wallpaper before the close is
    // requested.
    ASSERT_EQ(wallpaper.paths.size(), 1u);
    EXPECT_EQ(view.closeRequests, 1);
    EXPECT_EQ(session().exitCode(), 0);
}

TEST_F(SessionTest, UnattendedStartThatLeavesTheWallpaperEndsWithItsOwnStatus) {
    // A wallpaper that refuses the entry and a list without entries end with different statuses.
    // The last row's lone line break does not count as an empty list: it ends as refused, not with
    // the empty list's status.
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
        // The recorders outlive each make(), so leftovers from the row before must go first.
        messenger.shown.clear();
        view.closeRequests = 0;
        wallpaper.accept = k.accept;
        writeFile(listFile(), k.list);
        make(true);
        session().startUp();
        EXPECT_EQ(kinds(), std::vector<std::string>{k.shown});
        EXPECT_EQ(view.closeRequests, 1);
        EXPECT_EQ(session().exitCode(), k.status);
    }
}

TEST_F(SessionTest, UnattendedStartThatFailsEndsWithAFailureStatus) {
    TempDir pics;
    writeFile(pics.file("bad.jpg"), "not a jpeg");
    writeFile(listFile(), pics.file("bad.jpg") + "\r\n");
    make(true);
    // The failure is reported and startUp() returns false, but the close is still requested, so an
    // unattended run does not stay open.
    EXPECT_FALSE(session().startUp());
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:JPEG error #53"});
    EXPECT_EQ(view.closeRequests, 1);
    EXPECT_EQ(session().exitCode(), 1);
    EXPECT_TRUE(wallpaper.paths.empty());
}

TEST_F(SessionTest, UnwritableProgramFolderAtCloseIsReportedAfterThePlacementIsSaved) {
    // The environment passed to make() is built from *settings, so the settings must exist before
    // it.
    settings = std::make_unique<Settings>("murivex.INI");
    // No such folder: nothing can be created in it.
    make(testsupport::appEnvironment(*settings, messenger, wallpaper, programDir.file("gone")));
    model().append("/p/x.jpg");
    session().saveOnClose();
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot create file " +
                                                programDir.file("gone") + "/Fons.txt"});
    // The placement was stored before the list failed, so its section is there despite the error.
    EXPECT_NE(readFile(ini()).find("[Form1_poz]"), std::string::npos);
}

namespace {

// The list file as a text editor leaves it after the user added a line and saved.
void editorAddsALine(const std::string& path) {
    writeFile(path, readFile(path) + "/p/from-the-editor.jpg\r\n");
}

}  // namespace

TEST_F(SessionTest, AListFileEditedElsewhereIsKeptAtCloseWhenTheWindowsListDidNotChange) {
    writeFile(listFile(), "/p/a.jpg\r\n");
    make();
    ASSERT_TRUE(session().startUp());
    // This save brings the file and the window's list into agreement, so the edit that follows is
    // a change on the file's side alone.
    commands().openListInEditor();  // saves the list and opens it
    ASSERT_EQ(opened, std::vector<std::string>{listFile()});
    editorAddsALine(listFile());
    session().saveOnClose();
    EXPECT_EQ(readFile(listFile()), "/p/a.jpg\r\n/p/from-the-editor.jpg\r\n");
    EXPECT_TRUE(messenger.shown.empty());
    EXPECT_TRUE(testsupport::fileExists(ini()));  // the placement is saved all the same
}

TEST_F(SessionTest, WhenTheListFileAndTheWindowsListBothChangedTheUserChoosesWhichStays) {
    // Yes writes the window's list over the file, and No keeps the file with the editor's line.
    // Either way the other side's addition is lost.
    struct Case {
        bool yes;
        std::string expected;
    };
    for (const Case& c : {Case{true, "/p/a.jpg\r\n/p/added.jpg\r\n"},
                          Case{false, "/p/a.jpg\r\n/p/from-the-editor.jpg\r\n"}}) {
        SCOPED_TRACE(c.yes ? "Yes" : "No");
        messenger.shown.clear();
        writeFile(listFile(), "/p/a.jpg\r\n");
        make();
        ASSERT_TRUE(session().startUp());
        model().append("/p/added.jpg");
        editorAddsALine(listFile());
        messenger.confirmAnswers = {c.yes};
        session().saveOnClose();
        EXPECT_EQ(kinds(),
                  std::vector<std::string>{"confirm:" + std::string(kListFileChangedQuestion)});
        EXPECT_EQ(readFile(listFile()), c.expected);
    }
}

TEST_F(SessionTest, AfterAnAnsweredQuestionOnlyANewChangeIsAskedAbout) {
    writeFile(listFile(), "/p/a.jpg\r\n");
    make();
    ASSERT_TRUE(session().startUp());
    model().append("/p/added.jpg");
    editorAddsALine(listFile());
    // The question comes up when the list is opened in the editor, not at the close, and uses up
    // this answer.
    messenger.confirmAnswers = {true};
    commands().openListInEditor();  // Yes: the window's list is written and opened
    EXPECT_EQ(readFile(listFile()), "/p/a.jpg\r\n/p/added.jpg\r\n");
    editorAddsALine(listFile());
    session().saveOnClose();  // the file alone changed since: kept, nothing asked
    EXPECT_EQ(readFile(listFile()), "/p/a.jpg\r\n/p/added.jpg\r\n/p/from-the-editor.jpg\r\n");
    // One question in the whole test: the close added none.
    EXPECT_EQ(messenger.texts("confirm").size(), 1u);
}

TEST_F(SessionTest, WithMonitoredFoldersAListFileChangedSinceStartUpIsAskedAbout) {
    TempDir pics;
    writeFile(pics.file("1.jpg"), "x");
    writeFile(listFile(), "/p/old.jpg\r\n");
    // The window's list comes from the scan and never held old.jpg. That difference alone would be
    // overwritten without a question; the edit after start-up is what brings it up.
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + pics.path() + "\r\n");
    make();
    session().startUp();
    editorAddsALine(listFile());
    session().saveOnClose();  // No (the default answer): the file stays
    EXPECT_EQ(messenger.texts("confirm"), std::vector<std::string>{kListFileChangedQuestion});
    EXPECT_EQ(readFile(listFile()), "/p/old.jpg\r\n/p/from-the-editor.jpg\r\n");
}

namespace {

// 1,000 entries, a NUL byte right after the 11th: the reading takes 11 of them.
std::string listWithANulAfterEntry11() {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "/p/" + std::to_string(i) + ".bmp";
        if (i == 10) text += '\0';
        text += "\r\n";
    }
    return text;
}

// The copies in the state folder whose names start with `prefix` ("Fons-unsaved-"; for
// "Fons-2", the copies of replaced files), read.
std::vector<std::string> copiesIn(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> texts;
    for (const std::string& name : testsupport::listFolder(folder))
        if (name.starts_with(prefix)) texts.push_back(readFile(folder + "/" + name));
    return texts;
}

}  // namespace

// The part after the NUL is never cut off without a word: an unchanged list keeps the
// file; a changed one asks, as for a file edited elsewhere, and an unattended run asks
// nothing. Written over by the user's Yes, the old file is kept in the state folder.
TEST_F(SessionTest, AListFileWithANulIsKeptUnlessTheUserChoosesToWriteOverIt) {
    const std::string text = listWithANulAfterEntry11();
    struct Case {
        const char* name;
        bool unattended, edit, yes;
        bool asked, written;
    };
    const Case cases[] = {
        {"an unattended run", true, false, false, false, false},
        {"the window, nothing changed", false, false, false, false, false},
        {"the window, an entry added, No", false, true, false, true, false},
        {"the window, an entry added, Yes", false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(listFile(), text);
        messenger.shown.clear();
        messenger.confirmAnswers = {c.yes};
        make(c.unattended);
        session().startUp();
        ASSERT_EQ(model().size(), 11u);
        if (c.edit) model().append("/p/added.bmp");
        session().saveOnClose();
        EXPECT_EQ(messenger.texts("confirm").size(), c.asked ? 1u : 0u);
        EXPECT_TRUE(messenger.texts("error").empty());
        if (c.written) {
            ASSERT_EQ(readFile(listFile()).find('\0'), std::string::npos);
            EXPECT_EQ(copiesIn(stateFolder(), "Fons-2"), std::vector<std::string>{text});
        } else {
            EXPECT_EQ(readFile(listFile()), text);
            EXPECT_TRUE(copiesIn(stateFolder(), "Fons-").empty());
        }
    }
}

// A list built by hand from two folders, then the monitored folders ticked with only one
// of them: the save at exit writes the folder's list, and the hand-made one is kept in
// the state folder. A folder-built file the next list only adds to needs no copy.
TEST_F(SessionTest, AListBuiltFromFoldersOverAHandMadeOneKeepsTheOldOneInTheStateFolder) {
    TempDir a, b;
    writeFile(a.file("1.jpg"), "x");
    writeFile(b.file("2.jpg"), "x");
    const std::string handMade = a.file("1.jpg") + "\r\n" + b.file("2.jpg") + "\r\n";
    writeFile(listFile(), handMade);
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + a.path() + "\r\n");
    testsupport::LogCapture log;
    make();
    session().startUp();
    session().saveOnClose();
    EXPECT_EQ(readFile(listFile()), a.file("1.jpg") + "\r\n");
    EXPECT_EQ(copiesIn(stateFolder(), "Fons-2"), std::vector<std::string>{handMade});
    const std::vector<std::string> names = testsupport::listFolder(stateFolder());
    ASSERT_EQ(names.size(), 1u);
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || (line.category == "murivex.list" &&
                            line.text.find(stateFolder() + "/" + names[0]) != std::string::npos);
    EXPECT_TRUE(logged) << log.dump();

    // The same folder again, then the folder with one more picture: nothing is lost.
    for (int run = 0; run < 2; ++run) {
        if (run == 1) writeFile(a.file("3.jpg"), "x");
        make();
        session().startUp();
        session().saveOnClose();
    }
    EXPECT_EQ(readFile(listFile()), a.file("1.jpg") + "\r\n" + a.file("3.jpg") + "\r\n");
    EXPECT_EQ(testsupport::listFolder(stateFolder()), names);
}

// A list the save at exit cannot write is kept in the state folder when it differs from
// the file: a read-only file (kept without a word, as always) and a program folder where
// nothing can be created (the report as always). An unchanged list needs no copy, even
// where the file's bytes differ from a save's (an LF line end).
TEST_F(SessionTest, AListTheSaveAtExitCannotWriteIsKeptInTheStateFolder) {
    writeFile(listFile(), "/p/mine.bmp\n");
    chmod(listFile().c_str(), 0444);
    make();
    session().startUp();
    session().saveOnClose();
    EXPECT_TRUE(testsupport::listFolder(stateFolder()).empty());  // nothing changed
    model().append("/p/added.bmp");
    session().saveOnClose();
    EXPECT_TRUE(messenger.shown.empty());
    EXPECT_EQ(readFile(listFile()), "/p/mine.bmp\n");
    EXPECT_EQ(copiesIn(stateFolder(), "Fons-unsaved-"),
              std::vector<std::string>{"/p/mine.bmp\r\n/p/added.bmp\r\n"});

    settings = std::make_unique<Settings>("murivex.INI");
    make(testsupport::appEnvironment(*settings, messenger, wallpaper, programDir.file("gone")));
    model().append("/p/x.jpg");
    session().saveOnClose();
    EXPECT_EQ(kinds(), std::vector<std::string>{"error:Cannot create file " +
                                                programDir.file("gone") + "/Fons.txt"});
    EXPECT_EQ(copiesIn(stateFolder(), "Fons-unsaved-").size(), 2u);
    bool kept = false;
    for (const std::string& t : copiesIn(stateFolder(), "Fons-unsaved-"))
        kept = kept || t == "/p/x.jpg\r\n";
    EXPECT_TRUE(kept);
}

// A program folder that exists but takes no new file (no write permission; for root, which
// permission bits do not stop, the immutable mark): the report as always, the old list
// file as it was, the window's list in the state folder and the cause in the log.
TEST_F(SessionTest, AProgramFolderThatTakesNoNewFileKeepsTheOldListAndTheWindowsOne) {
    TempDir folder;
    writeFile(folder.file("Fons.txt"), "/p/old.bmp\r\n");
    settings = std::make_unique<Settings>("murivex.INI");
    make(testsupport::appEnvironment(*settings, messenger, wallpaper, folder.path()));
    session().startUp();
    model().append("/p/new.bmp");
    std::optional<testsupport::Immutable> lock;
    if (::geteuid() == 0) {
        lock.emplace(folder.path());
        if (!lock->ok())
            GTEST_SKIP() << "root ignores permission bits and chattr +i is not available";
    } else {
        ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    }
    testsupport::LogCapture log;
    session().saveOnClose();
    if (::geteuid() != 0) chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(kinds(),
              std::vector<std::string>{"error:Cannot create file " + folder.file("Fons.txt")});
    EXPECT_EQ(readFile(folder.file("Fons.txt")), "/p/old.bmp\r\n");
    EXPECT_EQ(copiesIn(stateFolder(), "Fons-unsaved-"),
              std::vector<std::string>{"/p/old.bmp\r\n/p/new.bmp\r\n"});
    const std::vector<std::string> warned = log.warnings("murivex.list");
    ASSERT_FALSE(warned.empty());
    EXPECT_NE(warned[0].find("could not create a temporary file in " + folder.path() + ": "),
              std::string::npos)
        << warned[0];
}
