// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murivex {

// GNOME's background XML files, read with one hardened reader for every caller. Such a
// file may come from anywhere (a package, a download, a user's folder), so the reader
// takes text only: no document type may declare an entity (an external one would be
// fetched by other readers, an internal one can blow up), no reference is ever resolved
// (nothing is read but the text given), the text is at most kBackgroundXmlLimit bytes and
// its elements at most kBackgroundXmlDepth deep. A text that breaks a rule, or is no
// well-formed XML, gives nothing and says why.
inline constexpr std::size_t kBackgroundXmlLimit = 1 << 20;
inline constexpr int kBackgroundXmlDepth = 32;

// One <wallpaper> of a properties file (gnome-background-properties/*.xml): its picture,
// and the picture for the dark style where it names one (<filename-dark>); empty when it
// names none.
struct BackgroundProperty {
    std::string filename;
    std::string filenameDark;
    bool operator==(const BackgroundProperty&) const = default;
};

// Every <wallpaper> of the properties text `xml` (<wallpapers><wallpaper>...), each with
// its <filename> (one without is left out); none, with why in *why, when the text breaks a
// rule above.
std::vector<BackgroundProperty> parseBackgroundProperties(std::string_view xml,
                                                          std::string* why = nullptr);

// A timed slideshow (<background>): from its <starttime> on, each slide in turn for its
// <duration> in seconds, then the same again. A <static> shows its <file>; a <transition>
// goes from its <from> to its <to>. A <file> of several <size> elements gives the largest.
struct TimedSlide {
    double seconds = 0;
    std::string file;  // a static's file, a transition's <from>
    std::string to;    // a transition's <to>; empty for a static
    bool operator==(const TimedSlide&) const = default;
};
struct TimedBackground {
    // <starttime>, in local time as written (year, month 1-12, day, hour, minute, second).
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::vector<TimedSlide> slides;
    bool operator==(const TimedBackground&) const = default;
};
// At most this many slides, each at most a year long.
inline constexpr std::size_t kTimedSlidesLimit = 10000;

// The slideshow of the text `xml`; none, with why, when the text breaks a rule above, has
// no <starttime> or no slide, or a slide without its files or with a duration that is no
// number above 0 and at most a year.
std::optional<TimedBackground> parseTimedBackground(std::string_view xml,
                                                    std::string* why = nullptr);

// The file at `path` read whole when it holds at most kBackgroundXmlLimit bytes; none,
// with why in *why (the errno text, or the size), otherwise.
std::optional<std::string> readBackgroundXmlFile(const std::string& path,
                                                 std::string* why = nullptr);

}  // namespace murivex
