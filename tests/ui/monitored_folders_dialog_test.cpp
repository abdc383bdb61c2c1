// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <deque>
#include <filesystem>

#include "env_guard.h"
#include "make_app.h"
#include "program/program.h"
#include "recording.h"
#include "temp_dir.h"
#include "ui/control_names.h"
#include "ui/folder_dialog.h"
#include "ui/monitored_folders_dialog.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Strings = std::vector<std::string>;

// Runs `action` on the modal dialog as soon as one is up (inside its exec()).
void whenModal(std::function<void(QWidget*)> action) {
    // The timer has no parent and removes itself after its first hit. Until then it keeps polling
    // every 10 ms, so it can be started well before the dialog opens, but it must be started
    // before the blocking call that opens it.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // Stopped before the action runs, because the action may process events and a second tick
        // would run it again. deleteLater is used because the timer is still emitting its signal
        // and owns the connection to this running lambda.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// Each test writes an INI text, calls make to build and show the dialog on it, works the controls
// with real mouse and key events, and then compares the list, the messages and the stored keys.
// The dialog is declared after the settings and the messenger it is given, so it is destroyed
// before them.
class MonitorDialogTest : public ::testing::Test {
  protected:
    TempDir configDir;
    // Points the configuration folder at the temporary one, so it has to be in place before any
    // Settings object is made. It takes its path from configDir, which is therefore declared
    // first.
    testsupport::EnvGuard config{"XDG_CONFIG_HOME", configDir.path()};
    std::unique_ptr<Settings> settings;
    testsupport::RecordingMessenger messenger;
    std::unique_ptr<MonitoredFoldersDialog> dialog;
    // Taken from the front, one for each opening of the chooser. A nullopt stands for Cancel, and
    // so does an empty queue.
    std::deque<std::optional<std::string>> chooserAnswers;
    Strings chooserCalls;  // the last folder each call was given

    std::string ini() const { return configDir.file("murivex.INI"); }
    void writeIni(const std::string& text) { writeFile(ini(), text); }

    MonitoredFoldersDialog& make(bool replaceChooser = true) {
        // Settings are made only if there are none yet, so a test can put its own in place first.
        // Later calls build a fresh dialog on the same settings, which is how the tests imitate
        // the next run of the program, and how they load an INI file rewritten in between.
        if (!settings) settings = std::make_unique<Settings>("murivex.INI");
        dialog = std::make_unique<MonitoredFoldersDialog>(*settings, messenger);
        // The replacement answers at once from the queue. Without it a click on the add button
        // opens the real modal folder dialog and blocks until something closes it.
        if (replaceChooser) {
            dialog->setFolderChooser([this](const std::string& last) {
                chooserCalls.push_back(last);
                std::optional<std::string> a;
                if (!chooserAnswers.empty()) {
                    a = chooserAnswers.front();
                    chooserAnswers.pop_front();
                }
                return a;
            });
        }
        // Shown without exec, so the test body keeps control and can click between checks. Waiting
        // for exposure makes sure the window is up before input is sent to it.
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    template <class T>
    T* child(const char* name) {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        // A missing child is reported by name, but the test goes on, so a caller with doubts about
        // the name needs its own ASSERT.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* button) {
        QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton);
    }
    // Separate from click because OK is a QPushButton, while the buttons that edit the list are
    // QToolButtons and the lookup is by type.
    void clickOk() {
        QTest::mouseClick(child<QPushButton>(monitoredcontrols::kOkButton), Qt::LeftButton);
    }
    QListWidget* list() { return dialog->folderList(); }
    void clickRow(int row) {
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list widget. The row must exist.
        QRect r = list()->visualItemRect(list()->item(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    }
    int selectedRow() {
        // Asks for the selection and not the current row, since a list can have a current item
        // while nothing is selected. No selection gives -1.
        QList<QListWidgetItem*> items = list()->selectedItems();
        return items.isEmpty() ? -1 : list()->row(items.front());
    }
    std::string stored(int i) {
        // The default is an empty string, so a missing key and an empty one look the same here.
        return settings->readString("Monitoring", "Dir" + std::to_string(i), "");
    }
    // The folder sequence as the start-up load reads it.
    Strings storedSequence() {
        Strings out;
        // Ends at the first missing or empty key. With Dir0=/a, Dir1 empty and Dir2=/c it returns
        // just /a, so tests that look for leftover higher keys call stored with the number
        // instead.
        for (int i = 0;; ++i) {
            std::string d = stored(i);
            if (d.empty()) return out;
            out.push_back(d);
        }
    }
};

}  // namespace

TEST_F(MonitorDialogTest, WindowAndControlsHaveTheirNamesPlacesAndTexts) {
    writeIni("[Monitoring]\r\nDir0=/a\r\nDir1=/b\r\n");
    make();
    EXPECT_EQ(dialog->objectName(), "FolderMonDlg");
    EXPECT_EQ(dialog->windowTitle(), "Мониторить папки:");
    EXPECT_EQ(dialog->size(), QSize(313, 354));
    EXPECT_EQ(dialog->minimumSize(), QSize(313, 354));
    EXPECT_EQ(dialog->maximumSize(), QSize(313, 354));
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint offset = dialog->frameGeometry().center() - screen.center();
    // The Manhattan length adds both offsets, so the window may be one pixel off in one direction,
    // not in both.
    EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();

    struct Control {
        const char* name;
        QRect rect;
        const char* text;
    };
    // Names are written out here instead of taken from the shared constants, so a changed constant
    // shows as a failure. A null text marks a control without a caption, for which the button
    // check is skipped.
    const Control controls[] = {
        {"Bevel1", {8, 8, 297, 305}, nullptr},
        {"CheckBox1", {16, 16, 121, 17}, "Мониторить папки:"},
        {"CheckBox2", {168, 16, 129, 17}, "Включая подкаталоги"},
        {"ListBox1", {16, 64, 281, 209}, nullptr},
        {"SpeedButton1", {16, 280, 73, 25}, "добавить"},
        {"SpeedButton3", {120, 280, 73, 25}, "изменить"},
        {"SpeedButton2", {224, 280, 73, 25}, "удалить"},
        {"OKBtn", {119, 324, 75, 25}, "Ok"},
    };
    for (const Control& c : controls) {
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        // Geometry is relative to the parent, so the rectangles can be compared only if each
        // control sits directly in the dialog.
        EXPECT_EQ(w->parentWidget(), dialog.get()) << c.name;
        EXPECT_EQ(w->geometry(), c.rect) << c.name;
        if (!c.text) continue;
        auto* b = qobject_cast<QAbstractButton*>(w);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
    }
    QFrame* frame = child<QFrame>("Bevel1");
    EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
    EXPECT_NE(frame->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(child<QPushButton>(monitoredcontrols::kOkButton)->isDefault());
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(list()->visualItemRect(list()->item(row)).height(), 13) << row;
}

TEST_F(MonitorDialogTest, CreationReadsTheSwitchesAndTheFoldersUpToTheFirstEmpty) {
    struct Case {
        const char* ini;  // nullptr: no settings file
        // The last flag is true in each row, even with Enabled=0: loading an off switch does not
        // disable the subfolder box, only toggling it does.
        bool monitor, recursive, recursiveEnabled;
        Strings folders;
    };
    // Blanks and quotes around a path are taken off, so Dir1 becomes /b c. The empty Dir2 ends the
    // load and /d is not listed; likewise a file that starts at Dir1 gives no folders, and the
    // missing Dir2 in the last row hides /z. Enabled=2 counts as on, but Recursive=yes as off.
    // Section and key names match in any letter case.
    const Case cases[] = {
        {nullptr, false, false, true, {}},
        {"[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nDir0=/pics\r\n",
         false,
         true,
         true,
         {"/pics"}},
        {"[Monitoring]\r\nEnabled=1\r\nDir0=/a\r\nDir1= \"/b c\" \r\nDir2=\r\nDir3=/d\r\n",
         true,
         false,
         true,
         {"/a", "/b c"}},
        {"[Monitoring]\r\nEnabled=2\r\nRecursive=yes\r\nDir1=/skipped\r\n", true, false, true, {}},
        {"[monitoring]\r\nenabled=1\r\nrecursive=1\r\ndir0=/x\r\ndir1=/y\r\nDir3=/z\r\n",
         true,
         true,
         true,
         {"/x", "/y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(no file)");
        // Removed first so that the row with a null text really runs without a file. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(ini());
        if (c.ini) writeIni(c.ini);
        make();
        EXPECT_EQ(dialog->monitorBox()->isChecked(), c.monitor);
        EXPECT_EQ(dialog->recursiveBox()->isChecked(), c.recursive);
        EXPECT_EQ(dialog->recursiveBox()->isEnabled(), c.recursiveEnabled);
        EXPECT_EQ(dialog->folders(), c.folders);
        EXPECT_EQ(selectedRow(), -1);
    }
    EXPECT_TRUE(messenger.shown.empty());
}

// Enabled state and check mark are kept apart: toggling the monitor switch changes the first and
// leaves the second. The box is taken through off and on while checked, then switched off once
// more while unchecked, to show that both marks survive.
TEST_F(MonitorDialogTest, MonitorSwitchEnablesSubfoldersAndKeepsItsCheckMark) {
    writeIni("[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\n");
    make();
    QCheckBox* monitor = child<QCheckBox>(monitoredcontrols::kMonitorBox);
    QCheckBox* recursive = child<QCheckBox>(monitoredcontrols::kRecursiveBox);
    ASSERT_TRUE(recursive->isEnabled());  // still enabled: nobody toggled yet

    QTest::mouseClick(monitor, Qt::LeftButton);  // on
    EXPECT_TRUE(monitor->isChecked());
    EXPECT_TRUE(recursive->isEnabled());
    QTest::mouseClick(monitor, Qt::LeftButton);  // off
    EXPECT_FALSE(recursive->isEnabled());
    EXPECT_TRUE(recursive->isChecked());
    QTest::mouseClick(recursive, Qt::LeftButton);  // a disabled box does not react
    EXPECT_TRUE(recursive->isChecked());
    QTest::mouseClick(monitor, Qt::LeftButton);  // on again
    EXPECT_TRUE(recursive->isEnabled());
    EXPECT_TRUE(recursive->isChecked());
    QTest::mouseClick(recursive, Qt::LeftButton);
    EXPECT_FALSE(recursive->isChecked());
    QTest::mouseClick(monitor, Qt::LeftButton);  // off: unchecked and disabled
    EXPECT_FALSE(recursive->isEnabled());
    EXPECT_FALSE(recursive->isChecked());
}

TEST_F(MonitorDialogTest, AllFormatsSwitchSitsUnderSubfoldersAndFollowsTheMonitorSwitch) {
    writeIni("[Monitoring]\r\nEnabled=1\r\nAllFormats=1\r\n");
    make();
    QCheckBox* recursive = child<QCheckBox>(monitoredcontrols::kRecursiveBox);
    QCheckBox* all = child<QCheckBox>(monitoredcontrols::kAllFormatsBox);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), "Все форматы картинок");
    EXPECT_EQ(all->parentWidget(), dialog.get());
    // Directly under "Включая подкаталоги", as wide as it or as its caption needs, inside
    // the frame and clear of the list below.
    const QRect r = all->geometry();
    EXPECT_EQ(r.x(), recursive->x());
    EXPECT_EQ(r.top(), 40);
    EXPECT_EQ(r.height(), 17);
    EXPECT_GE(r.width(), 129);
    EXPECT_GE(r.width(), all->sizeHint().width());
    // The frame's last column is 8 + 297 - 1 = 304. Starting at x = 168, the box can be at most
    // 137 wide, so a caption needing more would break this check.
    EXPECT_LE(r.right(), child<QFrame>(monitoredcontrols::kFrame)->geometry().right());
    // A top of 40 and a height of 17 give a last row of 56, which clears the list starting at 64.
    EXPECT_LT(r.bottom(), list()->geometry().top());
    EXPECT_TRUE(all->isVisible());

    EXPECT_TRUE(all->isChecked());
    EXPECT_TRUE(all->isEnabled());
    QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);  // off
    EXPECT_FALSE(all->isEnabled());
    EXPECT_FALSE(recursive->isEnabled());
    EXPECT_TRUE(all->isChecked());
    QTest::mouseClick(all, Qt::LeftButton);  // a disabled box does not react
    EXPECT_TRUE(all->isChecked());
    QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);  // on again
    EXPECT_TRUE(all->isEnabled());
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_FALSE(all->isChecked());
}

TEST_F(MonitorDialogTest, AllFormatsIsReadAtCreationAndStoredOnOkOnlyOnceItWasOn) {
    struct Case {
        const char* ini;
        bool loaded;
        bool click;
        const char* storedLine;  // the AllFormats line after OK, nullptr: no such key
    };
    // OK does not add the key to a file that lacks it while the box is off. Once the key exists it
    // is kept and rewritten, so unticking stores AllFormats=0 and does not delete the line.
    const Case cases[] = {
        {"[Monitoring]\r\nDir0=/a\r\n", false, false, nullptr},
        {"[Monitoring]\r\nDir0=/a\r\n", false, true, "AllFormats=1"},
        {"[Monitoring]\r\nAllFormats=1\r\nDir0=/a\r\n", true, false, "AllFormats=1"},
        {"[Monitoring]\r\nAllFormats=1\r\nDir0=/a\r\n", true, true, "AllFormats=0"},
        {"[Monitoring]\r\nAllFormats=0\r\nDir0=/a\r\n", false, false, "AllFormats=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + (c.click ? " clicked" : ""));
        std::filesystem::remove(ini());
        writeIni(c.ini);
        make();
        EXPECT_EQ(dialog->allFormatsBox()->isChecked(), c.loaded);
        if (c.click) QTest::mouseClick(dialog->allFormatsBox(), Qt::LeftButton);
        // A click flips the loaded state, which is what the inequality expresses: loaded on and
        // clicked gives off, loaded off and clicked gives on.
        EXPECT_EQ(dialog->allFormatsBox()->isChecked(), c.loaded != c.click);
        clickOk();
        const std::string text = readFile(ini());
        if (c.storedLine)
            EXPECT_NE(text.find(std::string(c.storedLine) + "\r\n"), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("AllFormats"), std::string::npos) << text;
        EXPECT_EQ(storedSequence(), Strings{"/a"});
        // A second dialog reads the file back, so the stored line is also shown to mean the same
        // state on loading.
        make();
        EXPECT_EQ(dialog->allFormatsBox()->isChecked(), c.loaded != c.click);
    }
}

TEST_F(MonitorDialogTest, AddAppendsTheChosenFolderAndRemembersTheLastChoice) {
    writeIni("[Monitoring]\r\nDir0=/a\r\n");
    make();
    clickRow(0);
    // The first call starts empty and gets /x. The second starts at /x and is cancelled, so the
    // third starts at /x again and gets /y; the fourth starts at /y. Cancelling neither adds a
    // folder nor forgets the last choice, and the selected /a is not used as a start.
    chooserAnswers = {"/x", std::nullopt, "/y", std::nullopt};
    for (int i = 0; i < 4; ++i) click(monitoredcontrols::kAddButton);
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/x", "/y"}));
    EXPECT_EQ(chooserCalls, (Strings{"", "/x", "/x", "/y"}));
    EXPECT_EQ(selectedRow(), 0);  // appending leaves the selection alone
}

TEST_F(MonitorDialogTest, TheRealFolderDialogOpensEmptyFirstThenAtTheLastChoice) {
    TempDir pictures;
    const std::string chosen = pictures.path();
    make(false);
    std::string firstCaption;
    // Starts true so that the check below fails if the lambda did not get as far as reading the
    // tree.
    bool firstHadSelection = true;
    QStringList labels;
    // Queued before the click, because the click does not return until the folder dialog has been
    // closed.
    whenModal([&](QWidget* w) {
        auto* fd = qobject_cast<FolderDialog*>(w);
        ASSERT_NE(fd, nullptr);
        firstCaption = fd->windowTitle().toStdString();
        firstHadSelection = fd->tree()->selectionModel()->hasSelection();
        for (QLabel* l : fd->findChildren<QLabel*>()) labels << l->text();
        for (QPushButton* b : fd->findChildren<QPushButton*>()) labels << b->text();
        fd->setStartFolder(chosen);
        fd->accept();
    });
    click(monitoredcontrols::kAddButton);
    EXPECT_EQ(firstCaption, "Добавить папку");
    EXPECT_FALSE(firstHadSelection);
    for (const char* t : {"Путь", "Папки", "Ok", "Не надо!"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(dialog->folders(), (Strings{chosen}));

    std::string secondStart;
    whenModal([&](QWidget* w) {
        auto* fd = qobject_cast<FolderDialog*>(w);
        ASSERT_NE(fd, nullptr);
        // Read before anything is set, so it shows the folder the program itself opened the dialog
        // at.
        secondStart = fd->selectedFolder();
        fd->reject();  // "Не надо!"
    });
    click(monitoredcontrols::kAddButton);
    EXPECT_EQ(secondStart, chosen);
    EXPECT_EQ(dialog->folders(), (Strings{chosen}));
}

TEST_F(MonitorDialogTest, EditReplacesTheSelectedPathInPlace) {
    writeIni("[Monitoring]\r\nDir0=/a\r\nDir1=/b\r\nDir2=/c\r\n");
    make();
    click(monitoredcontrols::kChangeButton);  // nothing selected: no input box
    EXPECT_TRUE(messenger.shown.empty());

    clickRow(1);
    // One answer for each of the next three clicks: a new path, Cancel, and an emptied field. The
    // new path does not exist on disk and is still accepted, so editing does not check for the
    // folder.
    messenger.inputAnswers = {std::string("/no/such folder"), std::nullopt, std::string("")};
    click(monitoredcontrols::kChangeButton);
    ASSERT_EQ(messenger.shown.size(), 1u);
    EXPECT_EQ(messenger.shown[0].kind, "input");
    EXPECT_EQ(messenger.shown[0].text, "Изменить путь||/b");
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/no/such folder", "/c"}));
    EXPECT_EQ(selectedRow(), 1);

    click(monitoredcontrols::kChangeButton);  // Cancel
    EXPECT_EQ(messenger.shown.back().text, "Изменить путь||/no/such folder");
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/no/such folder", "/c"}));
    EXPECT_EQ(selectedRow(), 1);

    click(monitoredcontrols::kChangeButton);  // emptied
    // The emptied entry keeps its row for now, so the other folders do not move. Empty entries are
    // dropped when OK stores the list.
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "", "/c"}));
    EXPECT_EQ(selectedRow(), 1);
}

TEST_F(MonitorDialogTest, RemoveTakesOutTheSelectedFolderOnly) {
    writeIni("[Monitoring]\r\nDir0=/a\r\nDir1=/b\r\nDir2=/c\r\n");
    make();
    click(monitoredcontrols::kRemoveButton);  // nothing selected
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/b", "/c"}));
    clickRow(1);
    click(monitoredcontrols::kRemoveButton);
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/c"}));
    // Removal by the button leaves nothing selected, so a second click takes out no further
    // folder. The Delete key differs: it may select a neighbour.
    EXPECT_EQ(selectedRow(), -1);
    click(monitoredcontrols::kRemoveButton);
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/c"}));
}

TEST_F(MonitorDialogTest, DeleteKeyRemovesAndSelectsANeighbour) {
    struct Case {
        int count, selected;
        Qt::KeyboardModifiers modifiers;
        int expectSelected;  // -1: none
    };
    // With c left after removing row i: i - 1 when i >= c - 2, otherwise i.
    const Case cases[] = {
        {5, 0, Qt::NoModifier, 0},      {5, 1, Qt::ShiftModifier, 1}, {5, 2, Qt::NoModifier, 1},
        {5, 3, Qt::ControlModifier, 2}, {5, 4, Qt::NoModifier, 3},    {3, 0, Qt::NoModifier, -1},
        {1, 0, Qt::AltModifier, -1},    {5, -1, Qt::NoModifier, -1},
    };
    // Removing row 2 of 5 leaves c = 4, and 2 >= 2 selects row 1; removing row 1 keeps row 1, as 1
    // < 2. Removing row 0 of 3 leaves c = 2, and 0 >= 0 gives -1, so nothing is selected although
    // two folders remain. With no selection at the start nothing is removed. The modifiers vary to
    // show that they make no difference.
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", selected " +
                     std::to_string(c.selected));
        std::string text = "[Monitoring]\r\n";
        Strings expected;
        for (int i = 0; i < c.count; ++i) {
            text += "Dir" + std::to_string(i) + "=/f" + std::to_string(i) + "\r\n";
            // With nothing selected the value is -1, which matches no row, so the expected list
            // keeps all folders.
            if (i != c.selected) expected.push_back("/f" + std::to_string(i));
        }
        writeIni(text);
        make();
        if (c.selected >= 0) clickRow(c.selected);
        QTest::keyClick(list(), Qt::Key_Delete, c.modifiers);
        EXPECT_EQ(dialog->folders(), expected);
        EXPECT_EQ(selectedRow(), c.expectSelected);
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(MonitorDialogTest, OkStoresTheSwitchesAndExactlyTheListedFolders) {
    writeIni(
        "[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nDir0=/a\r\nDir1=/b\r\nDir2=/c\r\nDir3=/d\r\n"
        "Dir4=/e\r\n");
    make();
    // Rows shift after a removal: without /b the list is /a, /c, /d, /e, so row 2 below is /d.
    clickRow(1);
    click(monitoredcontrols::kRemoveButton);
    clickRow(2);  // now /d
    click(monitoredcontrols::kRemoveButton);
    QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);
    QTest::mouseClick(dialog->recursiveBox(), Qt::LeftButton);
    clickOk();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(messenger.shown.empty());
    // Each default is the opposite of the expected value, so a key that was not written fails the
    // check.
    EXPECT_TRUE(settings->readBool("Monitoring", "Enabled", false));
    EXPECT_FALSE(settings->readBool("Monitoring", "Recursive", true));
    EXPECT_EQ(storedSequence(), (Strings{"/a", "/c", "/e"}));
    // The list shrank from five folders to three, so Dir3 and Dir4 must be cleared. If they
    // stayed, the next load would run on past /e and bring old folders back.
    EXPECT_EQ(stored(3), "");
    EXPECT_EQ(stored(4), "");

    make();  // the next run's dialog
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/c", "/e"}));
    EXPECT_TRUE(dialog->monitorBox()->isChecked());
    EXPECT_FALSE(dialog->recursiveBox()->isChecked());
}

TEST_F(MonitorDialogTest, OkDropsEmptiedEntriesAndKeepsEveryFolderAfterThem) {
    // Five stored folders; the second is emptied, the fourth edited to blanks only
    // (which reading would take off): both go, the others stay in order.
    writeIni("[Monitoring]\r\nDir0=/a\r\nDir1=/b\r\nDir2=/c\r\nDir3=/d\r\nDir4=/e\r\n");
    make();
    messenger.inputAnswers = {std::string(""), std::string(" \t ")};
    clickRow(1);
    click(monitoredcontrols::kChangeButton);
    clickRow(3);
    click(monitoredcontrols::kChangeButton);
    // Until OK both edited entries stay in the list exactly as typed, blanks included.
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "", "/c", " \t ", "/e"}));
    clickOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(storedSequence(), (Strings{"/a", "/c", "/e"}));
    EXPECT_EQ(stored(3), "");  // stale higher keys cleared
    EXPECT_EQ(stored(4), "");
    EXPECT_EQ(messenger.shown.size(), 2u);  // only the two input boxes
    // The dialog shows what was stored.
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/c", "/e"}));

    make();  // the next run's dialog loads all three
    EXPECT_EQ(dialog->folders(), (Strings{"/a", "/c", "/e"}));
}

TEST_F(MonitorDialogTest, OkClearsFolderKeysLeftBehindAnEmptyStoredEntry) {
    // A file written with an empty key in the middle (by hand, or by an older
    // version): the load stops there; confirming must not leave /c to come back.
    writeIni("[Monitoring]\r\nDir0=/a\r\nDir1=\r\nDir2=/c\r\n");
    make();
    EXPECT_EQ(dialog->folders(), (Strings{"/a"}));
    clickOk();
    // Checked key by key, because storedSequence stops at the empty Dir1 and would not notice a /c
    // left in Dir2.
    EXPECT_EQ(stored(0), "/a");
    EXPECT_EQ(stored(1), "");
    EXPECT_EQ(stored(2), "");
    EXPECT_TRUE(messenger.shown.empty());
}

TEST_F(MonitorDialogTest, EnterInTheListConfirmsLikeOk) {
    make();
    chooserAnswers = {"/only"};
    click(monitoredcontrols::kAddButton);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(storedSequence(), (Strings{"/only"}));
    // The default is true, so false proves that OK wrote the switch even though it was not
    // touched.
    EXPECT_FALSE(settings->readBool("Monitoring", "Enabled", true));
}

TEST_F(MonitorDialogTest, RefusedWriteIsReportedOnceAndTheDialogStillClosesWithOk) {
    TempDir tmp;
    writeFile(tmp.file("file"), "not a folder");
    // The configuration folder lies below a regular file, so it cannot be created and writing
    // fails. The settings are then made anew under this path, before make, which would otherwise
    // create them itself.
    testsupport::EnvGuard unusable("XDG_CONFIG_HOME", tmp.file("file") + "/sub");
    settings = std::make_unique<Settings>("murivex.INI");
    make();
    chooserAnswers = {"/a", "/b"};
    click(monitoredcontrols::kAddButton);
    click(monitoredcontrols::kAddButton);
    QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);
    clickOk();

    // OK has several values to store here, the switches and two folders, yet the user sees one
    // message.
    ASSERT_EQ(messenger.shown.size(), 1u);
    EXPECT_EQ(messenger.shown[0].kind, "error");
    EXPECT_EQ(messenger.shown[0].text, "Unable to write to murivex.INI");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(readFile(tmp.file("file")), "not a folder");
}

TEST_F(MonitorDialogTest, CloseBoxWritesNothingAndKeepsTheEditsForTheNextShowing) {
    const std::string text = "[Monitoring]\r\nEnabled=0\r\nDir0=/a\r\nDir1=/b\r\n";
    writeIni(text);
    make();
    chooserAnswers = {"/c"};
    click(monitoredcontrols::kAddButton);
    clickRow(0);
    click(monitoredcontrols::kRemoveButton);
    QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);
    QTest::keyClick(list(), Qt::Key_Escape);  // no cancel button: Esc does not close
    EXPECT_TRUE(dialog->isVisible());

    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The whole text is compared, so even a rewrite of unchanged keys in another form would show.
    EXPECT_EQ(readFile(ini()), text);

    // The same object is shown again and does not reload the file: /a and /b plus the added /c
    // minus the removed /a leaves /b and /c, and the switch is still ticked although the file says
    // Enabled=0.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->folders(), (Strings{"/b", "/c"}));
    EXPECT_TRUE(dialog->monitorBox()->isChecked());
    EXPECT_TRUE(messenger.shown.empty());
}

// Joins the dialog to the program logic through one shared Settings object, so what OK stores is
// what the refresh after it reads.
class MonitorCommandTest : public MonitorDialogTest {
  protected:
    TempDir programDir, pictures;
    testsupport::RecordingWallpaper wallpaper;
    std::unique_ptr<AppLogic> logic;

    void SetUp() override {
        MonitorDialogTest::SetUp();
        // Made before the logic, which is given a reference to it. The later make call finds it in
        // place and uses the same one.
        settings = std::make_unique<Settings>("murivex.INI");
        logic = testsupport::makeAppLogic(*settings, messenger, wallpaper, programDir.path());
        // The list file has to exist before startUp, which loads the first entry from it. The
        // pictures folder holds two pictures and one text file that a scan must leave out.
        writeFile(programDir.file("Fons.txt"), "/old/one.bmp\r\n");
        writeFile(pictures.file("a.bmp"), "x");
        writeFile(pictures.file("b.jpg"), "x");
        writeFile(pictures.file("notes.txt"), "x");
        ASSERT_TRUE(logic->session().startUp());
    }
    Strings entries() {
        Strings out;
        for (std::size_t i = 0; i < logic->model().size(); ++i)
            out.push_back(logic->model().entry(i));
        return out;
    }
};

TEST_F(MonitorCommandTest, OkThenRefreshBuildsTheListFromTheMonitoredFolders) {
    ASSERT_EQ(entries(), (Strings{"/old/one.bmp"}));
    make();
    // make has shown the dialog non-modally, and Qt does not apply a new modality to a window that
    // is already visible. Hidden first, it can come up modal in the command.
    dialog->hide();
    bool wasModal = false;
    chooserAnswers = {pictures.path()};
    // Set up before the command, which blocks while the dialog is open. The list is refreshed only
    // after the lambda has clicked OK.
    whenModal([&](QWidget* w) {
        wasModal = w == dialog.get();
        click(monitoredcontrols::kAddButton);
        QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);
        clickOk();
    });
    runMonitoredFoldersCommand(*dialog, logic->session());
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(entries(), (Strings{pictures.file("a.bmp"), pictures.file("b.jpg")}));
    EXPECT_TRUE(messenger.shown.empty());
}

TEST_F(MonitorCommandTest, AllFormatsTickedAndConfirmedGovernsTheRefreshScan) {
    // pictures: a.bmp b.jpg notes.txt, and now every kind of file beside them.
    for (const char* f : {"0.PNG", "c.JPEG", "d.jpe", "e.jfif", "f.webp", "g.GIF", "h.tiff",
                          "i.svg", "j.avif", "k.heic", "l.jxl", ".m.png", "n.jpgx"})
        writeFile(pictures.file(f), "x");
    std::filesystem::create_directory(pictures.file("sub"));
    writeFile(pictures.file("sub/o.png"), "x");
    writeFile(pictures.file("sub/p.jpg"), "x");
    writeIni("[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=" + pictures.path() + "\r\n");
    make();
    dialog->hide();

    // Confirmed as it was: the classic scan.
    whenModal([&](QWidget*) { clickOk(); });
    // Without the switch the scan takes a.bmp, b.jpg and sub/p.jpg. Even c.JPEG, d.jpe and e.jfif
    // are passed over, so the classic scan goes by few extensions.
    runMonitoredFoldersCommand(*dialog, logic->session());
    EXPECT_EQ(entries(), (Strings{pictures.file("a.bmp"), pictures.file("b.jpg"),
                                  pictures.file("sub/p.jpg")}));

    whenModal([&](QWidget*) {
        QTest::mouseClick(dialog->allFormatsBox(), Qt::LeftButton);
        clickOk();
    });
    runMonitoredFoldersCommand(*dialog, logic->session());
    Strings expected;
    // In each folder the BMP and JPEG files come first, then the other formats, and subfolders
    // follow their parent: 0.PNG stands after e.jfif although its name sorts before a.bmp, and
    // sub/p.jpg precedes sub/o.png. Letter case in the extension does not matter. The dot file
    // .m.png and the unknown extension of n.jpgx stay out.
    for (const char* f : {"a.bmp", "b.jpg", "c.JPEG", "d.jpe", "e.jfif", "0.PNG", "f.webp", "g.GIF",
                          "h.tiff", "i.svg", "j.avif", "k.heic", "l.jxl", "sub/p.jpg", "sub/o.png"})
        expected.push_back(pictures.file(f));
    EXPECT_EQ(entries(), expected);

    // Switched off again: back to the classic scan.
    whenModal([&](QWidget*) {
        // All three rounds use the same dialog, whose box is still ticked from the round before,
        // so one click unticks it.
        QTest::mouseClick(dialog->allFormatsBox(), Qt::LeftButton);
        clickOk();
    });
    runMonitoredFoldersCommand(*dialog, logic->session());
    EXPECT_EQ(entries(), (Strings{pictures.file("a.bmp"), pictures.file("b.jpg"),
                                  pictures.file("sub/p.jpg")}));
    EXPECT_TRUE(messenger.shown.empty());
}

TEST_F(MonitorCommandTest, ClosingByTheCloseBoxStillRefreshes) {
    writeIni("[Monitoring]\r\nEnabled=0\r\nDir0=" + pictures.path() + "\r\n");
    make();
    dialog->hide();
    // An entry that exists in memory only. It must be gone afterwards, which proves that the list
    // was really loaded again and not just left alone.
    logic->model().append("/unsaved.bmp");
    whenModal([&](QWidget* w) {
        QTest::mouseClick(dialog->monitorBox(), Qt::LeftButton);  // not stored
        w->close();
    });
    runMonitoredFoldersCommand(*dialog, logic->session());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Monitoring stays off in the file: the refresh reloads the list file.
    EXPECT_EQ(entries(), (Strings{"/old/one.bmp"}));

    // Confirmed the next time, the folder is scanned instead.
    whenModal([&](QWidget*) { clickOk(); });
    runMonitoredFoldersCommand(*dialog, logic->session());
    EXPECT_EQ(entries(), (Strings{pictures.file("a.bmp"), pictures.file("b.jpg")}));
}
