// SPDX-License-Identifier: MIT
#pragma once

// Every backend that hands the desktop a path, and the chooser.
#include "platform/wallpaper/chooser.h"
#include "platform/wallpaper/gsettings.h"
#include "platform/wallpaper/path_backend.h"
#include "platform/wallpaper/pcmanfm.h"
#include "platform/wallpaper/sway.h"
#include "platform/wallpaper/xfce.h"
