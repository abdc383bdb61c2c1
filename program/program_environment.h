// SPDX-License-Identifier: MIT
#pragma once

#include "app/environment.h"

namespace murivex {

class Messenger;
class Settings;
class WallpaperBackend;

// The environment the program's logic runs in, for the window and the unattended run
// alike: its services, its folders, and whether pictures are reduced in colour for a
// screen of `screenDepth` bits (0: not known, so not reduced).
AppEnvironment programEnvironment(Settings& settings, Messenger& messenger,
                                  WallpaperBackend& wallpaper, bool unattended, int screenDepth);

}  // namespace murivex
