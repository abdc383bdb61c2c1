// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/main_window.h"
#include "ui/picture_list_view.h"
#include "ui/slideshow_panel.h"
#include "window_fixture.h"

using namespace murivex;

namespace {

class SlideshowPanelTest : public testsupport::WindowFixture {
  protected:
    // A fatal failure while showing the window keeps the test body from running, so the tests can
    // use window unchecked.
    void SetUp() override { showWith({"/p/1.bmp", "/p/2.bmp", "/p/3.bmp"}); }
};

}  // namespace

TEST_F(SlideshowPanelTest, FieldsTakeOnlyDigitsAndBackspace) {
    QLineEdit* interval = window->intervalEdit();
    EXPECT_EQ(interval->text(), "5");
    EXPECT_EQ(window->startEdit()->text(), "1");
    interval->setFocus();
    interval->end(false);
    // Typed at the end of "5", these six keys leave just 7 and 2 behind it, hence 572.
    QTest::keyClicks(interval, "a7-x 2");
    EXPECT_EQ(interval->text(), "572");
    QTest::keyClick(interval, Qt::Key_Backspace);
    EXPECT_EQ(interval->text(), "57");
    interval->selectAll();
    // With the whole field selected, a working cut would empty it, so the unchanged 57 shows that
    // the shortcut was dropped.
    QTest::keyClick(interval, Qt::Key_C, Qt::ControlModifier);  // Ctrl+C, Ctrl+X do nothing
    QTest::keyClick(interval, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(interval->text(), "57");
    EXPECT_EQ(window->previewButton()->toolTip(),
              "начать просмотр картинок с интервалом в 57 с, начиная с 1й картинки.");
}

TEST_F(SlideshowPanelTest, StartSelectsTheFirstEntryTicksApplyAndRefreshRewinds) {
    window->startEdit()->setText("2");
    QTest::mouseClick(window->previewButton(), Qt::LeftButton);
    EXPECT_EQ(window->previewButton()->text(), "остановить");
    // Start 2 means row 1 counted from zero. The row before it is selected, so the first tick
    // steps onto row 1 and applies 2.bmp.
    EXPECT_EQ(model().selection(), 0);
    EXPECT_TRUE(wallpaper.paths.empty());  // selected, not applied, until the first tick
    EXPECT_EQ(window->slideshowPanel()->timer().intervalMs(), 5000);

    // Ticking by hand spares the test the 5000 ms wait.
    window->slideshowPanel()->slideshow().tick();
    EXPECT_EQ(wallpaper.paths, std::vector<std::string>{"/p/2.bmp"});
    EXPECT_EQ(window->listView()->currentIndex().row(), 1);

    components->session().refresh();  // reloads nothing here, and rewinds to the second entry
    model().append("/p/a.bmp");
    model().append("/p/b.bmp");
    // b.bmp is the second name added after the refresh, so this tick lands on start entry 2 again.
    window->slideshowPanel()->slideshow().tick();
    EXPECT_EQ(wallpaper.paths.back(), "/p/b.bmp");
    EXPECT_TRUE(window->slideshowPanel()->slideshow().running());

    QTest::mouseClick(window->previewButton(), Qt::LeftButton);
    EXPECT_EQ(window->previewButton()->text(), "начать");
    EXPECT_FALSE(window->slideshowPanel()->timer().running());
}
