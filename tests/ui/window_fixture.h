// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <initializer_list>
#include <memory>

#include "env_guard.h"
#include "make_components.h"
#include "recording.h"
#include "temp_dir.h"
#include "ui/main_window.h"
#include "ui/picture_list_view.h"

namespace testsupport {

// The real main window, wired to the program's logic as the program wires it, over real
// settings and program folders, with recording message and wallpaper services, shown
// (offscreen) with a few entries.
class WindowFixture : public ::testing::Test {
  protected:
    TempDir programDir, configDir;
    EnvGuard config{"XDG_CONFIG_HOME", configDir.path()};
    std::unique_ptr<murivex::Settings> settings;
    RecordingMessenger messenger;
    RecordingWallpaper wallpaper;
    std::unique_ptr<murivex::Components> components;
    murivex::MainWindow* window = nullptr;

    murivex::PictureListModel& model() { return components->model(); }

    // The centre of a row of the list, a click on it, an item of the pop-up menu by name.
    QPoint rowPoint(int row) {
        murivex::PictureListView* v = window->listView();
        return v->visualRect(v->model()->index(row, 0)).center();
    }
    void clickRow(int row) {
        QTest::mouseClick(window->listView()->viewport(), Qt::LeftButton, {}, rowPoint(row));
    }
    QAction* menuItem(const char* name) {
        return window->popupMenu()->findChild<QAction*>(QString::fromLatin1(name));
    }

    void showWith(std::initializer_list<const char*> entries) {
        settings = std::make_unique<murivex::Settings>("murivex.INI");
        components = makeComponents(*settings, messenger, wallpaper, programDir.path());
        window = &components->window();
        for (const char* e : entries) model().append(e);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
};

}  // namespace testsupport
