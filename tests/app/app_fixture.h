// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_logic.h"
#include "env_guard.h"
#include "fake_view.h"
#include "make_app.h"
#include "platform/system/paths.h"
#include "recording.h"
#include "temp_dir.h"

namespace testsupport {

// The program's logic over real settings and program folders, recording message and
// wallpaper services and a view without widgets.
class AppFixture : public ::testing::Test {
  protected:
    TempDir programDir, configDir, stateHome;
    EnvGuard config{"XDG_CONFIG_HOME", configDir.path()};
    // Copies of replaced and unsaved lists go here, never to the user's own state folder.
    EnvGuard state{"XDG_STATE_HOME", stateHome.path()};
    std::unique_ptr<murivex::Settings> settings;
    RecordingMessenger messenger;
    RecordingWallpaper wallpaper;
    FakeView view;
    std::unique_ptr<murivex::AppLogic> logic;
    std::vector<std::string> opened;  // what "Открыть Блокнотом" opened

    // A portable copy's logic in programDir, over a settings file read afresh.
    murivex::AppLogic& make(bool unattended = false) {
        settings = std::make_unique<murivex::Settings>("murivex.INI");
        murivex::AppEnvironment env =
            appEnvironment(*settings, messenger, wallpaper, programDir.path());
        env.unattended = unattended;
        return make(env);
    }
    murivex::AppLogic& make(murivex::AppEnvironment env) {
        if (env.stateFolder.empty()) env.stateFolder = murivex::userStateFolder();
        logic = std::make_unique<murivex::AppLogic>(env);
        logic->setView(&view);
        logic->commands().setOpener([this](const std::string& p) {
            opened.push_back(p);
            return true;
        });
        return *logic;
    }

    murivex::Session& session() { return logic->session(); }
    murivex::ListCommands& commands() { return logic->commands(); }
    murivex::PictureListModel& model() { return logic->model(); }

    std::string listFile() const { return programDir.file("Fons.txt"); }
    std::string ini() const { return configDir.file("murivex.INI"); }
    std::string stateFolder() const { return stateHome.file("murivex"); }
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < model().size(); ++i) out.push_back(model().entry(i));
        return out;
    }
    void withEntries(int n) {
        for (int i = 0; i < n; ++i) model().append("/p/" + std::to_string(i) + ".bmp");
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> k;
        for (auto& s : messenger.shown) k.push_back(s.kind + ":" + s.text);
        return k;
    }
};

}  // namespace testsupport
