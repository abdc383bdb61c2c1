// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>

#include "settings/settings.h"

namespace murivex {

// The main window's geometry as it is made, before any stored placement is applied.
inline constexpr WindowPlacement kMainWindowInitialGeometry{191, 103, 783, 420};
// The least size the main window keeps while its command panel shows (as it does at
// start).
inline constexpr int kMainWindowMinimumWidth = 130;
inline constexpr int kMainWindowMinimumHeight = 420;

// What the main window's placement() gives after applyPlacement(p) while the window has
// never been shown (an unattended run): no frame yet, so left and top stay as given;
// the size is held to the minimum.
constexpr WindowPlacement unshownMainWindowPlacement(const WindowPlacement& p) {
    return {p.left, p.top, std::max(p.width, kMainWindowMinimumWidth),
            std::max(p.height, kMainWindowMinimumHeight)};
}

}  // namespace murivex
