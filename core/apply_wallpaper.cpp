// SPDX-License-Identifier: MIT
#include "core/apply_wallpaper.h"

#include <cerrno>
#include <cstring>

#include <optional>
#include <string_view>

#include "core/change_lock.h"
#include "core/language.h"
#include "core/light_dark.h"
#include "core/picture_formats.h"
#include "core/timed_background.h"
#include "platform/decode/picture_format.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_enum.h"
#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {

namespace {

// The index monitorBitmapPath gives the file `name` beside the bitmap called
// `bitmapName` ("bitmap-2.bmp_mv": 1, "bitmap.bmp_mv": 0); none for any other name.
std::optional<std::size_t> monitorBitmapIndex(std::string_view name, std::string_view bitmapName) {
    if (name == bitmapName) return 0;
    const std::string_view extension = fileExtension(bitmapName);
    const std::string_view stem = bitmapName.substr(0, bitmapName.size() - extension.size());
    if (name.size() <= stem.size() + 1 + extension.size() || !name.starts_with(stem) ||
        name[stem.size()] != '-' || !name.ends_with(extension))
        return std::nullopt;
    const std::string_view digits =
        name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
    // Only the names monitorBitmapPath makes: no sign, no leading zero, from 2.
    if (digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::size_t number = std::stoul(std::string(digits));
    if (number < 2) return std::nullopt;
    return number - 1;
}

// Removes, beside bitmapPath, the monitor bitmaps for which inUse(index) is false, and
// the temporaries of any of them that a run killed mid-conversion left (when
// `temporaries`). Called under the change lock, so no other run is writing them.
template <typename InUse>
void tidyBitmaps(const std::string& bitmapPath, bool temporaries, InUse inUse) {
    const std::string folder = parentFolder(bitmapPath);
    const std::string bitmapName = fileNameOf(bitmapPath);
    FolderListing listing;
    if (!listing.read(folder)) return;
    std::vector<std::string> gone;
    for (const FolderEntry& entry : listing) {
        const std::string_view name = entry.name;
        if (entry.directory || entry.system) continue;
        if (entry.hidden) {
            if (!temporaries || name.find(".tmp") == std::string_view::npos) continue;
            // ".bitmap-2.bmp_mv.tmp<tag>": the bitmap's name between the dot and ".tmp".
            const std::string_view target = name.substr(1, name.rfind(".tmp") - 1);
            if (monitorBitmapIndex(target, bitmapName) && isTemporaryNameFor(name, target))
                gone.emplace_back(name);
            continue;
        }
        const std::optional<std::size_t> index = monitorBitmapIndex(name, bitmapName);
        if (index && *index > 0 && !inUse(*index)) gone.emplace_back(name);
    }
    for (const std::string& name : gone) {
        const std::string path = pathIn(folder, name);
        if (unlinkFreeingLater(path) == 0)
            qCDebug(lcWallpaper, "removed %s, which no change uses any more",
                    printable(path).c_str());
        else
            qCWarning(lcWallpaper, "cannot remove %s: %s", printable(path).c_str(),
                      std::strerror(errno));
    }
}

void removeLeftTemporaries(const std::string& bitmapPath) {
    tidyBitmaps(bitmapPath, true, [](std::size_t) { return true; });
}

// The job that makes `entry` the wallpaper: converted into `bitmap` when conversionOf says so.
WallpaperJob jobFor(const std::string& entry, const std::string& bitmap,
                    const DecodeRequest& decode, bool allFormats, const WallpaperBackend& backend) {
    WallpaperJob job(entry);
    job.decode = decode;
    const Conversion conversion = conversionOf(entry, allFormats, backend);
    if (conversion == Conversion::none) return job;
    job.decode.jpegOnly = conversion == Conversion::jpeg;
    job.bitmap = bitmap;
    return job;
}

std::optional<Location> locationOf(const PictureChoice& choice) {
    if (!choice.location) return std::nullopt;
    return Location{choice.location->first, choice.location->second};
}

// What shows for `entry` (`dark` null: one of a picture for each monitor): for a timed
// background XML the file itself where the desktop plays it, else the picture of the
// moment; with light and dark pairs on, the variant of the desktop's style for a pair (the
// light one, and the dark one in *dark, where the desktop keeps both); else the entry
// itself. None when the entry is to be refused: an XML that is no slideshow, for a desktop
// that would be handed it as one.
std::optional<std::string> pictureFor(const std::string& entry, const PictureChoice& choice,
                                      const WallpaperBackend& backend, std::string* dark,
                                      std::optional<ColorScheme>& scheme) {
    const bool dayFolder = isDayFolderEntry(entry);
    if (dayFolder || isTimedBackgroundEntry(entry)) {
        std::string why;
        const std::optional<TimedBackground> background =
            readTimedBackground(entry, &why, locationOf(choice));
        // A folder of the parts of the day is the program's own: no desktop plays it.
        const bool asItIs = !dayFolder && dark && backend.takesTimedBackground();
        if (!background) {
            qCWarning(lcWallpaper, "%s is no timed background: %s", printable(entry).c_str(),
                      printable(why).c_str());
            // Elsewhere it goes on as any other entry, and the desktop says what it makes of it.
            if (asItIs) return std::nullopt;
            return entry;
        }
        if (asItIs) return entry;
        const TimedPicture now = timedPictureAt(*background, std::time(nullptr));
        qCDebug(lcWallpaper, "%s: %s now, the next picture in %lld s", printable(entry).c_str(),
                printable(now.file).c_str(), static_cast<long long>(now.next - std::time(nullptr)));
        return now.file;
    }
    if (!choice.lightDark) return entry;
    const std::optional<PicturePair> pair =
        pictureLightDarkPair(entry, backgroundPropertiesFolders());
    if (!pair) return entry;
    if (dark && backend.takesDarkVariant()) {
        qCDebug(lcWallpaper, "%s: the pair %s and %s", backend.name().c_str(),
                printable(pair->light).c_str(), printable(pair->dark).c_str());
        *dark = pair->dark;
        return pair->light;
    }
    // Asked once a change: the monitors' pictures follow the same style.
    if (!scheme) scheme = desktopColorScheme();
    const std::string& variant = variantFor(*pair, *scheme);
    qCDebug(lcWallpaper, "%s: %s for the desktop's %s style", printable(entry).c_str(),
            printable(variant).c_str(), *scheme == ColorScheme::dark ? "dark" : "light");
    return variant;
}

// The dark variant's bitmap beside the bitmap: "bitmap-dark.bmp_mv".
std::string darkBitmapPath(const std::string& bitmapPath) {
    const std::size_t separator = bitmapPath.rfind(kPathSeparator);
    std::size_t dot = bitmapPath.rfind('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        dot = bitmapPath.size();
    return bitmapPath.substr(0, dot) + "-dark" + bitmapPath.substr(dot);
}

}  // namespace

Conversion conversionOf(const std::string& entry, bool allFormats,
                        const WallpaperBackend& backend) {
    const Conversion byName = conversionFor(entry, allFormats);
    if (byName != Conversion::none || backend.readsEveryFormat() ||
        pictureGroup(entry, false) != PictureGroup::none)
        return byName;
    return holdsPictureOnlyTheDecoderReads(entry) ? Conversion::decoder : Conversion::none;
}

bool isConvertedEntry(const std::string& path) {
    return conversionFor(path, false) == Conversion::jpeg;
}

bool applyWallpaper(const std::string& entry, const std::string& bitmapPath,
                    WallpaperBackend& backend, Messenger& messenger, const DecodeRequest& decode,
                    bool allFormats, const PictureChoice& choice) {
    bool accepted;
    {
        const ChangeSession change;
        if (change.alone()) removeLeftTemporaries(bitmapPath);
        std::optional<ColorScheme> scheme;
        std::string dark;
        const std::optional<std::string> chosen = pictureFor(entry, choice, backend, &dark, scheme);
        WallpaperJob job = jobFor(chosen.value_or(entry), bitmapPath, decode, allFormats, backend);
        if (!dark.empty()) {
            job.dark = std::make_shared<const WallpaperJob>(
                jobFor(dark, darkBitmapPath(bitmapPath), decode, allFormats, backend));
            qCDebug(lcWallpaper, "%s: setting %s for the dark style", backend.name().c_str(),
                    printable(job.dark->picture()).c_str());
        }
        qCDebug(lcWallpaper, "%s: setting %s", backend.name().c_str(),
                printable(job.picture()).c_str());
        // An entry refused before the desktop is asked (see pictureFor) changes nothing.
        accepted = chosen && backend.setWallpaper(job);
        // One picture for every monitor: none shows a monitor's bitmap any more.
        if (accepted && change.alone())
            tidyBitmaps(bitmapPath, false, [](std::size_t) { return false; });
    }
    if (!accepted) {
        qCWarning(lcWallpaper, "%s: the wallpaper was not changed to %s", backend.name().c_str(),
                  printable(entry).c_str());
        messenger.information(translatedUtf8(kWallpaperRefusedText));
    }
    return accepted;
}

std::string monitorBitmapPath(const std::string& bitmapPath, std::size_t index) {
    if (index == 0) return bitmapPath;
    const std::size_t at = bitmapPath.size() - fileExtension(bitmapPath).size();
    return bitmapPath.substr(0, at) + "-" + std::to_string(index + 1) + bitmapPath.substr(at);
}

bool applyWallpapers(const std::vector<std::string>& entries, const std::string& bitmapPath,
                     WallpaperBackend& backend, Messenger& messenger, const DecodeRequest& decode,
                     bool allFormats, const PictureChoice& choice) {
    bool accepted;
    {
        const ChangeSession change;
        if (change.alone()) removeLeftTemporaries(bitmapPath);
        // A desktop that keeps one picture for all monitors is given them composed into one,
        // which has no dark variant: each monitor shows the variant of the style now.
        std::optional<ColorScheme> scheme;
        std::vector<WallpaperJob> jobs;
        jobs.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string picture =
                entries[i].empty()
                    ? entries[i]
                    : pictureFor(entries[i], choice, backend, nullptr, scheme).value_or(entries[i]);
            jobs.push_back(
                jobFor(picture, monitorBitmapPath(bitmapPath, i), decode, allFormats, backend));
        }
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (!jobs[i].picture().empty())
                qCDebug(lcWallpaper, "%s: setting %s on monitor %zu", backend.name().c_str(),
                        printable(jobs[i].picture()).c_str(), i + 1);
        accepted = backend.setWallpapers(jobs);
        // A monitor's bitmap stays while it may show it: converted now, or kept (an empty
        // entry); a monitor beyond these (gone, or the switch was off) shows none.
        if (accepted && change.alone())
            tidyBitmaps(bitmapPath, false, [&](std::size_t i) {
                return i < jobs.size() && (jobs[i].entry.empty() || jobs[i].converted());
            });
    }
    if (!accepted) {
        qCWarning(lcWallpaper, "%s: the wallpapers were not changed", backend.name().c_str());
        messenger.information(translatedUtf8(kWallpaperRefusedText));
    }
    return accepted;
}

}  // namespace murivex
