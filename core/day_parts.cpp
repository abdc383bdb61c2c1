// SPDX-License-Identifier: MIT
#include "core/day_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/picture_formats.h"
#include "platform/files/file_enum.h"
#include "platform/system/paths.h"

namespace murivex {
namespace {

// Turns a folder of pictures named by part of the day into a slideshow of one local day.
// dayOfFolder sorts the files into four slots, takes fixed beginnings or ones derived from
// sunTimes, fills empty slots from the slot before and lays the parts end to end from midnight.
// sunTimes counts from midnight UTC, so its results are shifted to the local midnight before they
// are used.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDay = 24.0 * 3600;

double radians(double degrees) {
    return degrees * kPi / 180;
}

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 names stay intact and the length
// is the same.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<SunTimes> sunTimes(const Location& where, std::time_t day, bool* polarDay) {
    std::tm utc{};
    gmtime_r(&day, &utc);
    // NOAA's general solar position, at noon of the day.
    const double gamma = 2 * kPi / 365 * utc.tm_yday;
    // The equation of time is in minutes, the declination below in radians.
    const double eqtime =
        229.18 * (0.000075 + 0.001868 * std::cos(gamma) - 0.032077 * std::sin(gamma) -
                  0.014615 * std::cos(2 * gamma) - 0.040849 * std::sin(2 * gamma));
    const double decl = 0.006918 - 0.399912 * std::cos(gamma) + 0.070257 * std::sin(gamma) -
                        0.006758 * std::cos(2 * gamma) + 0.000907 * std::sin(2 * gamma) -
                        0.002697 * std::cos(3 * gamma) + 0.00148 * std::sin(3 * gamma);
    const double lat = radians(where.latitude);
    // The sun's centre 0.833 degrees below the horizon: refraction and its radius.
    const double cosHa = std::cos(radians(90.833)) / (std::cos(lat) * std::cos(decl)) -
                         std::tan(lat) * std::tan(decl);
    // Outside this range the sun does not cross the horizon that day. The negated form also
    // catches a NaN, which then counts as no polar day.
    if (!(cosHa >= -1 && cosHa <= 1)) {
        if (polarDay) *polarDay = cosHa < -1;
        return std::nullopt;
    }
    const double ha = std::acos(cosHa) * 180 / kPi;
    // The earth turns one degree in 4 minutes, and 720 is noon in minutes. At longitude 0 with ha
    // 90 and eqtime 0, sunrise is (720 - 360) * 60 = 21600, or 06:00. Far east or west a result
    // may be below 0 or above 86400.
    return SunTimes{(720 - 4 * (where.longitude + ha) - eqtime) * 60,
                    (720 - 4 * (where.longitude - ha) - eqtime) * 60};
}

std::optional<TimedBackground> dayOfFolder(const std::string& folder,
                                           const std::optional<Location>& where, std::time_t now,
                                           std::string* why) {
    static constexpr std::array<const char*, 4> kParts = {"morning", "day", "evening", "night"};
    std::array<std::string, 4> pictures;
    FolderListing listing;
    if (!listing.read(folder)) {
        if (why) *why = "cannot read the folder";
        return std::nullopt;
    }
    for (const FolderEntry& e : listing) {
        if (e.directory || e.hidden || e.system) continue;
        const std::string name = lowerAscii(e.name);
        const std::size_t dot = name.rfind('.');
        // The last dot ends the name that is compared, so "day.old.jpg" is "day.old" and matches
        // no part.
        if (dot == std::string::npos || pictureGroup(name, true) == PictureGroup::none) continue;
        for (std::size_t i = 0; i < kParts.size(); ++i)
            if (name.compare(0, dot, kParts[i]) == 0 && pictures[i].empty())
                pictures[i] = pathIn(folder, std::string(e.name));
    }
    // Slots 1 and 3 are day and night in kParts; a morning and an evening alone are not enough.
    if (pictures[1].empty() && pictures[3].empty()) {
        if (why) *why = "no picture named day or night";
        return std::nullopt;
    }
    // The local day's midnight, and where each part begins after it, in seconds.
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // Lets mktime find out whether summer time holds at midnight, which may differ from now on the
    // day the clocks change.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    std::array<double, 4> begins = {6 * 3600.0, 9 * 3600.0, 18 * 3600.0, 21 * 3600.0};
    if (where) {
        bool polarDay = false;
        // The sun of the UTC day around the local noon.
        const std::time_t noon = midnight + 12 * 3600;
        if (const std::optional<SunTimes> sun = sunTimes(*where, noon, &polarDay)) {
            std::tm utcNoon{};
            gmtime_r(&noon, &utcNoon);
            utcNoon.tm_hour = utcNoon.tm_min = utcNoon.tm_sec = 0;
            const std::time_t utcMidnight = timegm(&utcNoon);
            // At UTC+3 the UTC midnight comes 10800 s after the local one, so a sunrise at 03:00
            // UTC becomes 06:00 local.
            const double offset = static_cast<double>(utcMidnight - midnight);
            const double rise = sun->sunrise + offset, set = sun->sunset + offset;
            begins = {rise - 3600, rise + 2 * 3600, set - 2 * 3600, set + 3600};
            // Short days: each part at least where the one before it ends.
            for (std::size_t i = 1; i < begins.size(); ++i)
                begins[i] = std::max(begins[i], begins[i - 1]);
            for (double& b : begins) b = std::clamp(b, 0.0, kDay);
        } else if (polarDay) {
            begins = {0, 0, kDay, kDay};  // the day from midnight to midnight
        } else {
            begins = {kDay, kDay, kDay, 0};  // the night
        }
    }
    // Each part's picture, or the one before it; the night before the first.
    std::array<std::string, 4> shown = pictures;
    // One pass is not enough: with only a day picture, the morning looks at a night that is still
    // empty and gets its picture in the second pass.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i].empty()) shown[i] = shown[(i + shown.size() - 1) % shown.size()];
    // From midnight: the night until the first part that begins, then each in turn, the
    // night again to the end of the day.
    struct Span {
        double from;
        std::size_t part;
    };
    std::vector<Span> spans = {{0, 3}};
    for (std::size_t i = 0; i < begins.size(); ++i) spans.push_back({begins[i], i});
    // The leading night stays first, and parts that begin together keep their order, so the last
    // of them gets the time.
    std::stable_sort(spans.begin() + 1, spans.end(),
                     [](const Span& a, const Span& b) { return a.from < b.from; });
    TimedBackground out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const double to = i + 1 < spans.size() ? spans[i + 1].from : kDay;
        // Parts left without length are dropped here. The fixed beginnings give five slides of
        // 21600, 10800, 32400, 10800 and 10800 s, 86400 in all.
        if (to - spans[i].from < 1) continue;
        TimedSlide slide;
        slide.seconds = to - spans[i].from;
        slide.file = shown[spans[i].part];
        out.slides.push_back(slide);
    }
    if (out.slides.empty()) out.slides.push_back({kDay, shown[3], {}});
    return out;
}

}  // namespace murivex
