// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "core/background_xml.h"

namespace murivex {

// Where the user is, as typed into [Wallpaper] Latitude and Longitude (degrees, north and
// east positive).
struct Location {
    double latitude = 0;
    double longitude = 0;
};

// Sunrise and sunset on the UTC day of `day` at `where`, in seconds after that day's 00:00
// UTC (NOAA's approximation, within about a minute away from the poles): none in a polar
// night or day, with *polarDay telling which.
struct SunTimes {
    double sunrise = 0;
    double sunset = 0;
};
std::optional<SunTimes> sunTimes(const Location& where, std::time_t day, bool* polarDay);

// A folder of pictures named by part of the day, "morning", "day", "evening" and "night"
// (any picture extension, in any case; the first of a name in name order), made into a
// slideshow of the local day of `now` that begins at its midnight: the morning from 06:00,
// the day from 09:00, the evening from 18:00, the night from 21:00; with a location, the
// morning from an hour before sunrise, the day from two hours after it, the evening from
// two hours before sunset, the night from an hour after it (a polar day is all day, a polar
// night all night). A part without its picture shows the one before it (the night before the
// first). None, with why, when the folder has neither a day nor a night picture.
std::optional<TimedBackground> dayOfFolder(const std::string& folder,
                                           const std::optional<Location>& where, std::time_t now,
                                           std::string* why);

}  // namespace murivex
