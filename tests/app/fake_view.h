// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <functional>

#include "app/main_view.h"

namespace testsupport {

// A main view without widgets: records what the commands show and answers the
// dialogs from queues.
class FakeView : public murivex::MainView {
  public:
    // What placement() reports until a command applies another one.
    murivex::WindowPlacement current{191, 103, 783, 420};
    std::vector<murivex::WindowPlacement> applied;
    std::string counter;
    // Counts refreshes even when the text is unchanged, so a test can demand exactly one.
    int counterUpdates = 0;
    bool buttonsEnabled = false;
    // Set by the test alone; no method here changes it.
    bool panel = true;
    bool showPanelItems = true;
    bool onlyFavourites = false;  // "Только избранное" as shown
    std::vector<std::string> captions;
    // Answers are taken from the front, and nullopt stands for a cancelled dialog.
    std::deque<std::optional<std::string>> pictureAnswers, folderAnswers;
    std::vector<std::string> pictureDialogFolders, folderDialogFolders;
    std::vector<bool> pictureDialogAllFormats;  // the all-formats filter offered, per showing
    int closeRequests = 0;
    int eventRounds = 0;
    std::function<void()> onEvents;     // runs in each round of events (a scan's)
    std::chrono::nanoseconds frame{0};  // every caption reaches the view

    murivex::WindowPlacement placement() const override { return current; }
    void applyPlacement(const murivex::WindowPlacement& p) override {
        applied.push_back(p);
        // Kept as current too, so that a later placement() returns what was applied, as a real
        // window would.
        current = p;
    }
    void setCounterText(const std::string& text) override {
        counter = text;
        ++counterUpdates;
    }
    void setApplyButtonsEnabled(bool enabled) override { buttonsEnabled = enabled; }
    bool panelVisible() const override { return panel; }
    void setShowPanelItemsVisible(bool visible) override { showPanelItems = visible; }
    void setCaption(const std::string& caption) override { captions.push_back(caption); }
    void showOnlyFavourites(bool on) override { onlyFavourites = on; }
    std::chrono::nanoseconds frameInterval() const override { return frame; }
    std::optional<std::string> choosePictureFile(const std::string& folder,
                                                 bool allFormats) override {
        // Noted before the answer is taken, so a cancelled dialog leaves its folder on record as
        // well.
        pictureDialogFolders.push_back(folder);
        pictureDialogAllFormats.push_back(allFormats);
        return pop(pictureAnswers);
    }
    std::optional<std::string> chooseFolder(const std::string& folder) override {
        folderDialogFolders.push_back(folder);
        return pop(folderAnswers);
    }
    void processEvents() override {
        ++eventRounds;
        // Calling an empty std::function would throw, hence the check. The round is already
        // counted, so the callback sees 1 in the first one.
        if (onEvents) onEvents();
    }
    // Only counted: nothing closes, and the test goes on.
    void postCloseRequest() override { ++closeRequests; }

  private:
    // A queue that has run out answers as cancelled: with nullopt and "/a.jpg" queued, the calls
    // give cancel, the file, then cancel from there on.
    static std::optional<std::string> pop(std::deque<std::optional<std::string>>& q) {
        if (q.empty()) return std::nullopt;
        // Has to be a copy, because pop_front() destroys the element a reference would point to.
        auto a = q.front();
        q.pop_front();
        return a;
    }
};

}  // namespace testsupport
