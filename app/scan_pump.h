// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex {

class MainView;
class PictureListModel;
class Settings;

// A folder scan into the picture list, paced with the window's event processing: the
// window stays responsive and its caption names the entry the scan has reached.
class ScanPump {
  public:
    ScanPump(PictureListModel& model, Settings& settings) : model_(model), settings_(settings) {}

    void setView(MainView* view) { view_ = view; }

    // Scans a folder into the list (with subfolders when Monitoring/Recursive is on, and
    // every picture format when Monitoring/AllFormats is on).
    void scanFolder(const std::string& folder);
    // The program is closing: a running scan ends at its next entry, a later one at once.
    void stop() { stopped_ = true; }

  private:
    PictureListModel& model_;
    Settings& settings_;
    MainView* view_ = nullptr;
    bool stopped_ = false;
};

}  // namespace murivex
