// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/wallpaper/placement.h"
#include "settings/settings.h"

// Every key of the program's settings file, declared once: its section, name,
// default and storage rule. The commands and the dialogs call these functions and
// never spell a key. (The file is shared with earlier versions of the program: the
// names and the way they are stored must not change.)
//
//   [Form1_poz]   Left, Top, Width, Height   the main window's placement
//   [Dirs]        SelFileDlgDir              the picture dialog's folder
//                 SelDirDlgDir               the folder dialog's folder
//   [Monitoring]  Enabled, Recursive         the two switches, "1" or "0"
//                 AllFormats                 scans take every picture format, "1" or "0"
//                 Dir0 ... DirN              the monitored folders, in order
//   [Wallpaper]   Mode                       fill, fit, stretch, center or tile
//                 Color                      #RRGGBB, the bars and uncovered parts
//                 PerMonitor                 a picture for each monitor, "1" or "0"
//                 AsShot                     a JPEG upright and in sRGB, "1" or "0"
//                 OnChange                   a command run after every change (an Exec line)
//                 Shuffle                    random picks without repeats, "1" or "0"
//                 Transition                 milliseconds from one picture to the next, 0 a cut
//                 OnlyFavourites             random picks among favourites only, "1" or "0"
//                 LightDark                  light and dark pairs follow the style, "1" or "0"
//                 Latitude, Longitude        where the sun's times of a day folder are for
//                 (none of them is written until the user chooses it)
//   [Window]      Tray                       the tray icon, "1" or "0" (written once chosen)
namespace murivex {

// The main window's object name, which also names its placement section.
inline constexpr const char* kMainWindowObjectName = "Form1";

// Keys added by this version go into the file only once they hold something other than
// their default, so a file the user never changed them in stays as earlier versions wrote
// it. A key already present is always written.
void writeAddedBool(Settings& s, const std::string& section, const std::string& key, bool value,
                    bool defaultValue);

WindowPlacement readMainWindowPlacement(const Settings& s);
void writeMainWindowPlacement(Settings& s, const WindowPlacement& placement);

// The folders the add dialogs start in; `fallback` when none was stored.
std::string readPictureDialogFolder(const Settings& s, const std::string& fallback);
void writePictureDialogFolder(Settings& s, const std::string& folder);
std::string readFolderDialogFolder(const Settings& s, const std::string& fallback);
void writeFolderDialogFolder(Settings& s, const std::string& folder);

// The monitored folders and their switches.
struct Monitoring {
    bool enabled = false;
    bool recursive = false;
    std::vector<std::string> folders;
    // Every folder scan (monitored or "+ дир") takes every supported picture format,
    // and entries that are neither bitmaps nor ".jpg" are converted as JPEG files are.
    bool allFormats = false;
    bool operator==(const Monitoring&) const = default;
};

bool readMonitoringEnabled(const Settings& s);
bool readMonitoringRecursive(const Settings& s);
bool readMonitoringAllFormats(const Settings& s);
// Monitored folder number `index`; empty past the last (the list ends at the first
// empty or missing key).
std::string readMonitoredFolder(const Settings& s, int index);
Monitoring readMonitoring(const Settings& s);
// Writes the switches and Dir0 ... Dir(n-1), then empties the keys a longer list left
// behind (up to the first missing one: every key written is present, emptied or not).
void writeMonitoring(Settings& s, const Monitoring& m);

// The placement mode; nothing when none is stored or the stored text names no mode.
std::optional<PlacementMode> readWallpaperMode(const Settings& s);
void writeWallpaperMode(Settings& s, PlacementMode mode);
// The background colour; #000000 when none is stored or the stored text is no colour.
std::uint32_t readWallpaperColor(const Settings& s);
void writeWallpaperColor(Settings& s, std::uint32_t rgb);
bool readWallpaperPerMonitor(const Settings& s);
void writeWallpaperPerMonitor(Settings& s, bool on);
// "Фото как снято": a JPEG's bitmap follows its EXIF orientation and ICC profile; off by
// default, when the bitmap is the converter's byte for byte.
bool readWallpaperAsShot(const Settings& s);
void writeWallpaperAsShot(Settings& s, bool on);
// The hook run after every change, as the user wrote it (only read: the user sets it);
// empty when unset.
std::string readWallpaperOnChange(const Settings& s);

// "Без повторов": random picks go through every entry once before any twice; off by default,
// when they are drawn as always.
bool readWallpaperShuffle(const Settings& s);
void writeWallpaperShuffle(Settings& s, bool on);
// "Плавная смена": how long a change fades from the picture shown to the next, in
// milliseconds; 0 (the default, or any text that is no number) is a cut. A stored value
// is held to 0 ... kMaxTransitionMs: an unattended run lasts the fade, and one of minutes
// would keep a log-on waiting.
inline constexpr int kMaxTransitionMs = 10000;
// What the menu item stores when it is switched on.
inline constexpr int kMenuTransitionMs = 1000;
int readWallpaperTransition(const Settings& s);
// Written once it is not 0, or when the key is there already.
void writeWallpaperTransition(Settings& s, int ms);

// "Только избранное": random picks, the slideshow and --next take favourites only; off by
// default.
bool readWallpaperOnlyFavourites(const Settings& s);
void writeWallpaperOnlyFavourites(Settings& s, bool on);

// "Значок в трее": the window has a tray icon, and its close button only hides it; off by
// default.
bool readWindowTray(const Settings& s);
void writeWindowTray(Settings& s, bool on);

// "Светлая и тёмная": an entry that is one of a light and dark pair shows the variant of the
// desktop's style (GNOME gets both); off by default, when every entry is its own picture.
bool readWallpaperLightDark(const Settings& s);
// Where the user is, for the sunrise and sunset of a folder of the parts of the day (only
// read: the user types them): decimal degrees, north and east positive, "." before the
// fraction; none unless both are there and in range.
std::optional<std::pair<double, double>> readWallpaperLocation(const Settings& s);
void writeWallpaperLightDark(Settings& s, bool on);
// The placement the backends are given: chosen once a mode or a colour is stored (fill
// when only the colour is).
Placement readPlacement(const Settings& s);

}  // namespace murivex
