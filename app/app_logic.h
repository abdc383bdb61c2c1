// SPDX-License-Identifier: MIT
#pragma once

#include "app/environment.h"
#include "app/list_commands.h"
#include "app/list_file_keeper.h"
#include "app/scan_pump.h"
#include "app/session.h"
#include "core/picture_list_model.h"

namespace murivex {

class MainView;

// The program without its window, over one environment: the picture list, the scan
// pump, the list commands and the session. They show their results through the view
// (MainView); program/ connects the window's requests to them.
class AppLogic {
  public:
    explicit AppLogic(const AppEnvironment& env);
    AppLogic(const AppLogic&) = delete;
    AppLogic& operator=(const AppLogic&) = delete;

    // The window (or a stand-in) that all of them show their results in.
    void setView(MainView* view);

    PictureListModel& model() { return model_; }
    ScanPump& scan() { return scan_; }
    ListCommands& commands() { return commands_; }
    Session& session() { return session_; }

  private:
    PictureListModel model_;
    ListFileKeeper keeper_;
    ScanPump scan_;
    ListCommands commands_;
    Session session_;
};

}  // namespace murivex
