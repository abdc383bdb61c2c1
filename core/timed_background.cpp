// SPDX-License-Identifier: MIT
#include "core/timed_background.h"

#include <sys/stat.h>
#include <cmath>

#include "platform/system/paths.h"

namespace murivex {

// Decides whether a list entry is a timed slideshow and which of its pictures is due at a given
// moment. readTimedBackground() tests for a folder first, so a folder whose name ends in ".xml" is
// still taken as a day of pictures; anything else is read and parsed as XML. timedPictureAt() then
// works from the parsed slides alone and touches no file.
bool isTimedBackgroundEntry(const std::string& entry) {
    if (entry.size() < 4) return false;
    std::string extension = entry.substr(entry.size() - 4);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".xml";
}

bool isDayFolderEntry(const std::string& entry) {
    // stat() follows symbolic links, so a link to a folder counts as a folder; a path that cannot
    // be examined counts as none.
    struct stat st {};
    return !entry.empty() && ::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<TimedBackground> readTimedBackground(const std::string& path, std::string* why,
                                                   const std::optional<Location>& where,
                                                   std::time_t now) {
    if (isDayFolderEntry(path)) return dayOfFolder(path, where, now, why);
    const std::optional<std::string> text = readBackgroundXmlFile(path, why);
    if (!text) return std::nullopt;
    std::optional<TimedBackground> background = parseTimedBackground(*text, why);
    if (!background) return std::nullopt;
    const std::string folder = parentFolder(path);
    const auto anchored = [&](std::string& file) {
        // An empty name must stay empty: timedPictureAt() takes an empty `to` as a slide without a
        // transition.
        if (!file.empty() && file[0] != '/') file = pathIn(folder, file);
    };
    for (TimedSlide& slide : background->slides) {
        anchored(slide.file);
        anchored(slide.to);
    }
    return background;
}

TimedPicture timedPictureAt(const TimedBackground& background, std::time_t now) {
    std::tm start{};
    start.tm_year = background.year - 1900;
    start.tm_mon = background.month - 1;
    start.tm_mday = background.day;
    start.tm_hour = background.hour;
    start.tm_min = background.minute;
    start.tm_sec = background.second;
    start.tm_isdst = -1;  // as the clock on the wall reads then
    const std::time_t begins = std::mktime(&start);
    // The slides repeat endlessly. With a 60 s picture and a 10 s transition the cycle is 70 s;
    // 135 s after the start `since` is 65, the transition's half, so its `to` shows and the next
    // change is 5 s away.
    double cycle = 0;
    for (const TimedSlide& slide : background.slides) cycle += slide.seconds;
    const double since = begins == static_cast<std::time_t>(-1) || now < begins
                             ? 0
                             : std::fmod(static_cast<double>(now - begins), cycle);
    double at = 0;  // where the slide begins within the cycle
    for (const TimedSlide& slide : background.slides) {
        const double ends = at + slide.seconds;
        if (since < ends) {
            const auto after = [&](double point) {
                // Rounded up, as a change 0.5 s away would otherwise truncate to `now` itself,
                // while the old picture still shows.
                return now +
                       std::max<std::time_t>(1, static_cast<std::time_t>(std::ceil(point - since)));
            };
            if (slide.to.empty()) return {slide.file, after(ends)};
            const double half = at + slide.seconds / 2;
            if (since < half) return {slide.file, after(half)};
            return {slide.to, after(ends)};
        }
        at = ends;
    }
    // Rounding at the cycle's very end: the first slide begins again.
    const TimedSlide& first = background.slides.front();
    return {first.file, now + 1};
}

}  // namespace murivex
