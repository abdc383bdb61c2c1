// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "core/background_xml.h"
#include "core/day_parts.h"

namespace murivex {

// Whether the entry names a background XML (its extension is ".xml", in any case): a timed
// slideshow, which GNOME, Cinnamon and MATE are given as it is and every other desktop as
// the picture of the moment (timedPictureAt).
bool isTimedBackgroundEntry(const std::string& entry);
// Whether the entry names a folder: the parts of the day (day_parts.h), which every desktop
// is given as the picture of the moment.
bool isDayFolderEntry(const std::string& entry);

// The slideshow in the file `path`, its relative file names made relative to the file's
// folder, or, for a folder, the day of its pictures at `now` (dayOfFolder, the sun's times
// at `where`); none, with why, when it cannot be read or is none (background_xml.h).
std::optional<TimedBackground> readTimedBackground(const std::string& path, std::string* why,
                                                   const std::optional<Location>& where = {},
                                                   std::time_t now = std::time(nullptr));

// What the slideshow shows at `now`: the file, and the time the next picture comes (after
// `now`). Before its start time the first slide shows; a transition shows its <from> for
// its first half and its <to> for the second.
struct TimedPicture {
    std::string file;
    std::time_t next = 0;
    bool operator==(const TimedPicture&) const = default;
};
TimedPicture timedPictureAt(const TimedBackground& background, std::time_t now);

}  // namespace murivex
