// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/wallpaper/placement.h"
#include "settings/settings.h"

namespace murivex {

// What the commands need from the main window. The window implements it; the
// commands never touch widgets.
class MainView {
  public:
    virtual ~MainView() = default;

    virtual WindowPlacement placement() const = 0;
    // Applies left, top, width, height in that order; minimum sizes still hold.
    virtual void applyPlacement(const WindowPlacement& placement) = 0;
    virtual void setCounterText(const std::string& text) = 0;
    // "Сделать" and "Удалить".
    virtual void setApplyButtonsEnabled(bool enabled) = 0;
    virtual bool panelVisible() const = 0;
    // The pop-up separator above "Панель справа" and that item.
    virtual void setShowPanelItemsVisible(bool visible) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    // The time between two refreshes of the window's screen: a caption changing faster
    // than that is never seen.
    virtual std::chrono::nanoseconds frameInterval() const = 0;
    // The picture open dialog; the chosen file's full path, or nothing when cancelled.
    // With `allFormats` it offers a second filter with every picture format.
    virtual std::optional<std::string> choosePictureFile(const std::string& initialFolder,
                                                         bool allFormats) = 0;
    // The folder dialog; the chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(const std::string& startFolder) = 0;
    // Lets the window process pending events (during a long folder scan).
    virtual void processEvents() = 0;
    // Posts a close request to the event queue (handled once the event loop runs).
    virtual void postCloseRequest() = 0;
    // The pop-up's placement items: the mode checked and "Разные картинки на мониторах".
    virtual void showPlacementChoice(PlacementMode mode, bool perMonitor) {
        (void)mode;
        (void)perMonitor;
    }
    // The pop-up's "Фото как снято", checked or not.
    virtual void showAsShot(bool on) { (void)on; }
    // Whether there is a list edit to take back ("Отменить").
    virtual void setUndoAvailable(bool available) { (void)available; }
    // The pop-up's "Без повторов", checked or not.
    virtual void showShuffle(bool on) { (void)on; }
    virtual void showTransition(bool on) { (void)on; }
    // The pop-up's "Только избранное", checked or not.
    virtual void showOnlyFavourites(bool on) { (void)on; }
    // The pop-up's "Светлая и тёмная", checked or not.
    virtual void showLightDark(bool on) { (void)on; }
    // Where the window is: its screen's name as the window system gives it, and its
    // centre in desktop coordinates (false when unknown, as on Wayland).
    virtual std::string windowScreenName() const { return {}; }
    virtual bool windowCentre(int& x, int& y) const {
        (void)x;
        (void)y;
        return false;
    }
    // The colour dialog, starting at `initial` (0xRRGGBB); nothing when cancelled.
    virtual std::optional<std::uint32_t> chooseColor(std::uint32_t initial) {
        (void)initial;
        return std::nullopt;
    }
};

}  // namespace murivex
