// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <initializer_list>
#include <memory>

#include "env_guard.h"
#include "make_components.h"
#include "recording.h"
#include "temp_dir.h"
#include "ui/main_window.h"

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
