// SPDX-License-Identifier: MIT
#include "settings/program_settings.h"

#include <algorithm>
#include <cstdlib>

namespace murivex {

namespace {

// Gives each setting typed read and write functions over the caller's Settings object, keeping the
// section and key names in one place. Nothing is cached: every call goes to that object. Readers
// turn absent or unusable text into a default or an empty result. Writers of the later keys leave
// the file alone while a default value has no key yet, which they find out by reading with
// kMissing as the default; that also tells an absent key from an empty one.
constexpr const char* kDirs = "Dirs";
constexpr const char* kPictureDialogFolder = "SelFileDlgDir";
constexpr const char* kFolderDialogFolder = "SelDirDlgDir";
constexpr const char* kMonitoring = "Monitoring";
constexpr const char* kEnabled = "Enabled";
constexpr const char* kRecursive = "Recursive";
constexpr const char* kAllFormats = "AllFormats";
constexpr const char* kWallpaper = "Wallpaper";
constexpr const char* kMode = "Mode";
constexpr const char* kColor = "Color";
constexpr const char* kPerMonitor = "PerMonitor";
constexpr const char* kAsShot = "AsShot";
constexpr const char* kOnChange = "OnChange";
constexpr const char* kShuffle = "Shuffle";
constexpr const char* kTransition = "Transition";
constexpr const char* kOnlyFavourites = "OnlyFavourites";
constexpr const char* kWindow = "Window";
constexpr const char* kTray = "Tray";
constexpr const char* kLightDark = "LightDark";
constexpr const char* kLatitude = "Latitude";
constexpr const char* kLongitude = "Longitude";
// No stored value can hold a line break, so this default marks a missing key.
const std::string kMissing = "\n";

std::string folderKey(int index) {
    return "Dir" + std::to_string(index);
}

}  // namespace

void writeAddedBool(Settings& s, const std::string& section, const std::string& key, bool value,
                    bool defaultValue) {
    // With default false, writing false to a file without the key does nothing. Once true has been
    // stored, false is written too; otherwise the old true would be read back.
    if (value != defaultValue || s.readString(section, key, kMissing) != kMissing)
        s.writeBool(section, key, value);
}

WindowPlacement readMainWindowPlacement(const Settings& s) {
    return s.restorePlacement(kMainWindowObjectName);
}

void writeMainWindowPlacement(Settings& s, const WindowPlacement& placement) {
    s.savePlacement(kMainWindowObjectName, placement);
}

std::string readPictureDialogFolder(const Settings& s, const std::string& fallback) {
    return s.readString(kDirs, kPictureDialogFolder, fallback);
}

void writePictureDialogFolder(Settings& s, const std::string& folder) {
    s.writeString(kDirs, kPictureDialogFolder, folder);
}

std::string readFolderDialogFolder(const Settings& s, const std::string& fallback) {
    return s.readString(kDirs, kFolderDialogFolder, fallback);
}

void writeFolderDialogFolder(Settings& s, const std::string& folder) {
    s.writeString(kDirs, kFolderDialogFolder, folder);
}

bool readMonitoringEnabled(const Settings& s) {
    return s.readBool(kMonitoring, kEnabled, false);
}

bool readMonitoringRecursive(const Settings& s) {
    return s.readBool(kMonitoring, kRecursive, false);
}

bool readMonitoringAllFormats(const Settings& s) {
    return s.readBool(kMonitoring, kAllFormats, false);
}

std::string readMonitoredFolder(const Settings& s, int index) {
    return s.readString(kMonitoring, folderKey(index), "");
}

// Folders are read from Dir0 upwards until one comes back empty, which an absent key does too.
// With Dir0 "a", Dir1 "" and Dir2 "b" the result holds only "a".
Monitoring readMonitoring(const Settings& s) {
    Monitoring m;
    m.enabled = readMonitoringEnabled(s);
    m.recursive = readMonitoringRecursive(s);
    m.allFormats = readMonitoringAllFormats(s);
    for (int i = 0;; ++i) {
        std::string folder = readMonitoredFolder(s, i);
        if (folder.empty()) break;
        m.folders.push_back(std::move(folder));
    }
    return m;
}

void writeMonitoring(Settings& s, const Monitoring& m) {
    s.writeBool(kMonitoring, kEnabled, m.enabled);
    s.writeBool(kMonitoring, kRecursive, m.recursive);
    // Unlike the two switches above, which are written every time, this key appears only once it
    // is needed.
    writeAddedBool(s, kMonitoring, kAllFormats, m.allFormats, false);
    const int n = static_cast<int>(m.folders.size());
    // An empty string among the folders would end the list at that point when it is read back.
    for (int i = 0; i < n; ++i)
        s.writeString(kMonitoring, folderKey(i), m.folders[static_cast<std::size_t>(i)]);
    // Clear the keys left over from a longer list. They run on from Dir<n> up to the
    // first missing key (empty ones from older versions included), so reading the
    // sequence back ends after the last listed folder.
    for (int i = n;; ++i) {
        // Going from three folders to one empties Dir1 and Dir2, then stops at the absent Dir3.
        // Reading with kMissing is what lets the loop tell an emptied key from an absent one.
        std::string old = s.readString(kMonitoring, folderKey(i), kMissing);
        if (old == kMissing) break;
        // A key that is already empty needs no write, but the loop goes on past it, as filled ones
        // may follow.
        if (!old.empty()) s.writeString(kMonitoring, folderKey(i), "");
    }
}

std::optional<PlacementMode> readWallpaperMode(const Settings& s) {
    return placementModeNamed(s.readString(kWallpaper, kMode, ""));
}

void writeWallpaperMode(Settings& s, PlacementMode mode) {
    s.writeString(kWallpaper, kMode, placementModeName(mode));
}

std::uint32_t readWallpaperColor(const Settings& s) {
    return colorFromText(s.readString(kWallpaper, kColor, "")).value_or(0x000000);
}

void writeWallpaperColor(Settings& s, std::uint32_t rgb) {
    s.writeString(kWallpaper, kColor, colorText(rgb));
}

bool readWallpaperPerMonitor(const Settings& s) {
    return s.readBool(kWallpaper, kPerMonitor, false);
}

void writeWallpaperPerMonitor(Settings& s, bool on) {
    writeAddedBool(s, kWallpaper, kPerMonitor, on, false);
}

bool readWallpaperAsShot(const Settings& s) {
    return s.readBool(kWallpaper, kAsShot, false);
}

void writeWallpaperAsShot(Settings& s, bool on) {
    writeAddedBool(s, kWallpaper, kAsShot, on, false);
}

std::string readWallpaperOnChange(const Settings& s) {
    return s.readString(kWallpaper, kOnChange, "");
}

bool readWallpaperShuffle(const Settings& s) {
    return s.readBool(kWallpaper, kShuffle, false);
}

void writeWallpaperShuffle(Settings& s, bool on) {
    writeAddedBool(s, kWallpaper, kShuffle, on, false);
}

int readWallpaperTransition(const Settings& s) {
    // A stored 25000 reads as 10000 and -5 as 0.
    return std::clamp(s.readInt(kWallpaper, kTransition, 0), 0, kMaxTransitionMs);
}

void writeWallpaperTransition(Settings& s, int ms) {
    // The rule of writeAddedBool for a number: 0 is written only over an existing key, so that an
    // earlier fade does not stay in force. The value is stored as given; the range is applied on
    // reading.
    if (ms != 0 || s.readString(kWallpaper, kTransition, kMissing) != kMissing)
        s.writeInt(kWallpaper, kTransition, ms);
}

bool readWallpaperOnlyFavourites(const Settings& s) {
    return s.readBool(kWallpaper, kOnlyFavourites, false);
}

void writeWallpaperOnlyFavourites(Settings& s, bool on) {
    writeAddedBool(s, kWallpaper, kOnlyFavourites, on, false);
}

std::optional<std::pair<double, double>> readWallpaperLocation(const Settings& s) {
    const auto degrees = [&](const char* key, double limit) -> std::optional<double> {
        const std::string text = s.readString(kWallpaper, key, "");
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The whole text must be a number: "52.5N" leaves *end at 'N' and is refused, and empty
        // text, which is also what an absent key gives, is caught separately. The range test is
        // written as a negation so that "nan" fails it too, since every comparison with NaN is
        // false.
        if (text.empty() || *end != '\0' || !(v >= -limit && v <= limit)) return std::nullopt;
        return v;
    };
    const std::optional<double> latitude = degrees(kLatitude, 90),
                                longitude = degrees(kLongitude, 180);
    // One coordinate is of no use alone, so a bad longitude discards a good latitude as well.
    if (!latitude || !longitude) return std::nullopt;
    return std::pair{*latitude, *longitude};
}

bool readWallpaperLightDark(const Settings& s) {
    return s.readBool(kWallpaper, kLightDark, false);
}

void writeWallpaperLightDark(Settings& s, bool on) {
    writeAddedBool(s, kWallpaper, kLightDark, on, false);
}

Placement readPlacement(const Settings& s) {
    Placement p;
    const std::optional<PlacementMode> mode = readWallpaperMode(s);
    p.mode = mode.value_or(PlacementMode::Fill);
    p.color = readWallpaperColor(s);
    // The two keys count differently: a mode must be a known name, while a colour only has to be
    // present. Colour text that cannot be read therefore still makes the placement chosen, with
    // black and, if no mode is stored, Fill.
    p.chosen = mode.has_value() || s.readString(kWallpaper, kColor, kMissing) != kMissing;
    return p;
}

bool readWindowTray(const Settings& s) {
    return s.readBool(kWindow, kTray, false);
}

void writeWindowTray(Settings& s, bool on) {
    // Switching the icon off after it was on stores false and keeps the key, so every later choice
    // is written as well.
    writeAddedBool(s, kWindow, kTray, on, false);
}

}  // namespace murivex
