#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <initializer_list>
#include <memory>

#include "app/commands.h"
#include "env_guard.h"
#include "make_commands.h"
#include "recording.h"
#include "temp_dir.h"
#include "ui/main_window.h"

namespace testsupport {

// The real main window over real settings and program folders, with recording
// message and wallpaper services, shown (offscreen) with a few entries.
class WindowFixture : public ::testing::Test {
  protected:
    TempDir programDir, configDir;
    EnvGuard config{"XDG_CONFIG_HOME", configDir.path()};
    std::unique_ptr<murivex::Settings> settings;
    RecordingMessenger messenger;
    RecordingWallpaper wallpaper;
    std::unique_ptr<murivex::Commands> commands;
    std::unique_ptr<murivex::MainWindow> window;

    void showWith(std::initializer_list<const char*> entries) {
        settings = std::make_unique<murivex::Settings>("murivex.INI");
        commands = makeCommands(*settings, messenger, wallpaper, programDir.path());
        window = std::make_unique<murivex::MainWindow>(*commands);
        commands->setView(window.get());
        for (const char* e : entries) commands->model().append(e);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

}  // namespace testsupport
