// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "ui/control_names.h"
#include "ui/main_window.h"
#include "ui/picture_list_view.h"
#include "window_fixture.h"

using namespace murivex;

namespace {

// "Отменить" and Ctrl+Z in the real window, wired as the program wires it.
class ListUndoWindowTest : public testsupport::WindowFixture {
  protected:
    const std::vector<std::string> kEntries{"/p/alpha.bmp", "/p/beta.bmp", "/p/gamma.bmp",
                                            "/p/bravo.bmp", "/p/e.bmp"};
    void SetUp() override {
        showWith({"/p/alpha.bmp", "/p/beta.bmp", "/p/gamma.bmp", "/p/bravo.bmp", "/p/e.bmp"});
        window->findChild<QCheckBox*>(QString::fromLatin1(controls::kOneClickBox))
            ->setChecked(false);
        // Ctrl+Z is the window's shortcut: it reaches the active window only.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < model().size(); ++i) out.push_back(model().entry(i));
        return out;
    }
    void ctrlZ() { QTest::keyClick(window->listView(), Qt::Key_Z, Qt::ControlModifier); }
    QString counter() {
        return window->findChild<QLabel*>(QString::fromLatin1(controls::kCounterLabel))->text();
    }
};

// The item is the menu's last, after "Вперёд", and has nothing to do at first: Ctrl+Z, a
// clear answered No and a delete with nothing selected leave it so.
TEST_F(ListUndoWindowTest, UndoIsLastAndDisabledWithNothingToUndo) {
    QAction* undo = window->undoItem();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(window->popupMenu()->actions().back(), undo);
    EXPECT_EQ(undo->text(), "Отменить");
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_FALSE(undo->isEnabled());
    ctrlZ();
    menuItem(controls::kClearItem)->trigger();  // answered No
    EXPECT_EQ(model().size(), 5u);
    menuItem(controls::kDeleteItem)->trigger();  // nothing selected
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(entries(), kEntries);
}

// A delete by the Delete key (with its own re-selection) and by the menu, each taken back
// by Ctrl+Z: the entry at its row, the selection on it, the counter saying so.
TEST_F(ListUndoWindowTest, DeleteThenCtrlZRestoresEntryRowAndSelection) {
    struct Case {
        int row;
        bool byKey;
        int selectedAfterDelete;
    };
    for (const Case c : {Case{1, true, 1}, Case{3, true, 2}, Case{3, false, -1}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << (c.byKey ? " key" : " menu"));
        clickRow(c.row);
        if (c.byKey)
            QTest::keyClick(window->listView(), Qt::Key_Delete);
        else
            menuItem(controls::kDeleteItem)->trigger();
        EXPECT_EQ(model().size(), 4u);
        EXPECT_EQ(model().selection(), c.selectedAfterDelete);
        EXPECT_TRUE(window->undoItem()->isEnabled());

        ctrlZ();
        EXPECT_EQ(entries(), kEntries);
        EXPECT_EQ(model().selection(), c.row);
        EXPECT_EQ(window->listView()->currentIndex().row(), c.row);
        EXPECT_EQ(counter(), QString("всего: 5;  №=%1").arg(c.row + 1));
        EXPECT_FALSE(window->undoItem()->isEnabled());
    }
    EXPECT_TRUE(wallpaper.paths.empty());  // taking back applies nothing
}

// Three deletes come back one by one, the latest first, each leaving the list and the
// selection as they were before that delete.
TEST_F(ListUndoWindowTest, SeveralDeletesAreUndoneInReverseOrder) {
    std::vector<std::vector<std::string>> before;
    std::vector<int> selectedBefore;
    for (int row : {0, 2, 1}) {
        clickRow(row);
        before.push_back(entries());
        selectedBefore.push_back(model().selection());
        menuItem(controls::kDeleteItem)->trigger();
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"/p/beta.bmp", "/p/e.bmp"}));
    EXPECT_EQ(counter(), "всего: 2;  №=0");
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(window->undoItem()->isEnabled());
        window->undoItem()->trigger();
        EXPECT_EQ(entries(), before[static_cast<std::size_t>(i)]);
        EXPECT_EQ(model().selection(), selectedBefore[static_cast<std::size_t>(i)]);
        EXPECT_EQ(counter(), QString("всего: %1;  №=%2")
                                 .arg(before[static_cast<std::size_t>(i)].size())
                                 .arg(selectedBefore[static_cast<std::size_t>(i)] + 1));
    }
    EXPECT_FALSE(window->undoItem()->isEnabled());
}

// "Очистить" answered Yes, then "Отменить": the whole list and its selection are back.
TEST_F(ListUndoWindowTest, ClearThenUndoRestoresTheWholeList) {
    clickRow(2);
    messenger.confirmAnswers = {true};
    menuItem(controls::kClearItem)->trigger();
    ASSERT_EQ(model().size(), 0u);
    EXPECT_EQ(counter(), "всего: 0;  №=0");
    ASSERT_TRUE(window->undoItem()->isEnabled());
    window->undoItem()->trigger();
    EXPECT_EQ(entries(), kEntries);
    EXPECT_EQ(model().selection(), 2);
    EXPECT_EQ(window->listView()->currentIndex().row(), 2);
    EXPECT_EQ(counter(), "всего: 5;  №=3");
    EXPECT_FALSE(window->undoItem()->isEnabled());
}

// Entries added and a refresh forget what could be taken back: the rows no longer fit.
TEST_F(ListUndoWindowTest, AddingOrRefreshingForgetsTheEdits) {
    clickRow(0);
    menuItem(controls::kDeleteItem)->trigger();
    ASSERT_TRUE(window->undoItem()->isEnabled());
    model().append("/p/new.bmp");  // as "+ дир"'s scan appends
    EXPECT_FALSE(window->undoItem()->isEnabled());
    ctrlZ();
    EXPECT_EQ(model().size(), 5u);
    EXPECT_EQ(model().entry(0), "/p/beta.bmp");

    clickRow(0);
    menuItem(controls::kDeleteItem)->trigger();
    ASSERT_TRUE(window->undoItem()->isEnabled());
    components->session().refresh();
    EXPECT_FALSE(window->undoItem()->isEnabled());
}

// A right-click does not select, and "Удалить" removes the selection, not the row under the
// pointer: the item's hint names the entry it will remove.
TEST_F(ListUndoWindowTest, DeleteItemNamesTheSelectedEntry) {
    clickRow(1);
    QMenu* menu = window->popupMenu();
    // A right-click as the window system delivers it: the press, then the menu's event.
    QWidget* viewport = window->listView()->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, rowPoint(3));
    QContextMenuEvent event(QContextMenuEvent::Mouse, rowPoint(3),
                            viewport->mapToGlobal(rowPoint(3)));
    QCoreApplication::sendEvent(viewport, &event);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(model().selection(), 1);
    EXPECT_TRUE(menu->toolTipsVisible());
    const QString hint = menuItem(controls::kDeleteItem)->toolTip();
    EXPECT_TRUE(hint.startsWith("удалить выделенную картинку из списка (но не физически)"));
    EXPECT_TRUE(hint.endsWith("\n/p/beta.bmp")) << hint.toStdString();
    menu->hide();

    model().setSelection(-1);
    menu->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menuItem(controls::kDeleteItem)->toolTip(),
              "удалить выделенную картинку из списка (но не физически)");
    menu->hide();
}

}  // namespace
