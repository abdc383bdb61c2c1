// SPDX-License-Identifier: MIT
// GNOME's timed background XML: read by the hardened reader, and the picture it shows at
// a given time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/timed_background.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A day from 2027-01-01 00:00 local time: morning 6 h, a 1 h transition to the day, the
// day 10 h, the night 7 h, then the same again; as GNOME's own files are written.
const char* const kDay = R"(<?xml version="1.0"?>
<background>
  <starttime>
    <year>2027</year><month>1</month><day>1</day>
    <hour>0</hour><minute>00</minute><second>0</second>
  </starttime>
  <static><duration>21600.0</duration><file>/p/morning.jpg</file></static>
  <transition type="overlay">
    <duration>3600.0</duration><from>/p/morning.jpg</from><to>/p/day.jpg</to>
  </transition>
  <static>
    <duration>36000.0</duration>
    <file>
      <size width="1024" height="768">/p/day-small.jpg</size>
      <size width="3840" height="2160">/p/day.jpg</size>
      <size width="1920" height="1080">/p/day-medium.jpg</size>
    </file>
  </static>
  <static><duration>25200</duration><file>night.jpg</file></static>
</background>
)";

// Local time as the wall clock reads it, in the zone the test sets.
std::time_t local(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class TimedBackgroundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        hadTz_ = tz != nullptr;
        // A zone with summer time: the start is local, each day the same hours.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

}  // namespace

TEST_F(TimedBackgroundTest, ThePictureOfEachMomentAndWhenTheNextComes) {
    TempDir dir;
    writeFile(dir.file("day.xml"), kDay);
    std::string why;
    const std::optional<TimedBackground> day = readTimedBackground(dir.file("day.xml"), &why);
    ASSERT_TRUE(day) << why;
    ASSERT_EQ(day->slides.size(), 4u);
    EXPECT_EQ(day->slides[2].file, "/p/day.jpg");     // the largest size
    const std::string night = dir.file("night.jpg");  // from the file's own folder
    EXPECT_EQ(day->slides[3].file, night);
    struct Case {
        const char* name;
        std::time_t at;
        std::string file;
        std::time_t next;
    } cases[] = {
        {"the start", local(2027, 1, 1, 0, 0), "/p/morning.jpg", local(2027, 1, 1, 6, 0)},
        {"before the start", local(2026, 6, 1, 12, 0), "/p/morning.jpg", local(2026, 6, 1, 18, 0)},
        {"a later morning", local(2027, 1, 3, 3, 0), "/p/morning.jpg", local(2027, 1, 3, 6, 0)},
        {"early in the transition", local(2027, 1, 3, 6, 20), "/p/morning.jpg",
         local(2027, 1, 3, 6, 30)},
        {"late in the transition", local(2027, 1, 3, 6, 40), "/p/day.jpg", local(2027, 1, 3, 7, 0)},
        {"the day", local(2027, 1, 3, 12, 0), "/p/day.jpg", local(2027, 1, 3, 17, 0)},
        {"the last second of the day", local(2027, 1, 3, 16, 59, 59), "/p/day.jpg",
         local(2027, 1, 3, 17, 0)},
        {"the night", local(2027, 1, 3, 23, 0), night, local(2027, 1, 4, 0, 0)},
        // In summer time the cycle, 24 h of seconds from a start in winter time as GNOME
        // counts it, runs an hour behind the wall clock: 23:30 is its 22:30.
        {"a summer's night", local(2027, 7, 1, 23, 30), night, local(2027, 7, 2, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimedPicture got = timedPictureAt(*day, c.at);
        EXPECT_EQ(got.file, c.file);
        EXPECT_EQ(got.next, c.next);
    }
}

// Slideshows that cannot be played give none, and say why.
TEST_F(TimedBackgroundTest, RefusesWhatCannotBePlayed) {
    const std::string start =
        "<starttime><year>2027</year><month>1</month><day>1</day>"
        "</starttime>";
    struct Case {
        const char* name;
        std::string xml;
        const char* why;
    } cases[] = {
        {"no start",
         "<background><static><duration>5</duration><file>/a</file></static>"
         "</background>",
         "no <starttime>"},
        {"no slide", "<background>" + start + "</background>", "no slide"},
        {"a zero duration",
         "<background>" + start + "<static><duration>0</duration><file>/a</file></static>" +
             "</background>",
         "duration"},
        {"a duration that is no number",
         "<background>" + start + "<static><duration>nan</duration><file>/a</file></static>" +
             "</background>",
         "duration"},
        {"a duration of words",
         "<background>" + start + "<static><duration>5 s</duration><file>/a</file></static>" +
             "</background>",
         "not a number"},
        {"a transition without its end",
         "<background>" + start +
             "<transition><duration>5</duration><from>/a</from></transition></background>",
         "without its picture"},
        {"properties, not a slideshow", "<wallpapers/>", "not <background>"},
        {"an entity",
         "<!DOCTYPE background [<!ENTITY e \"/etc/passwd\">]><background>" + start +
             "<static><duration>5</duration><file>&e;</file></static></background>",
         "declares an entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(parseTimedBackground(c.xml, &why), std::nullopt);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_TRUE(isTimedBackgroundEntry("/usr/share/backgrounds/cosmos/background-1.XML"));
    EXPECT_FALSE(isTimedBackgroundEntry("/p/a.xml.jpg"));
}

// The sun's times against the almanac's (to the minute, rounded), and the polar days.
TEST_F(TimedBackgroundTest, SunriseAndSunsetComputedOffline) {
    struct Case {
        const char* name;
        Location where;
        std::time_t day;  // noon UTC of the day
        std::optional<std::pair<int, int>> riseSetUtcMinutes;
        bool polarDay;
    } cases[] = {
        // Berlin: 04:43 and 21:33 CEST at the summer solstice, 08:15 and 15:54 CET in winter.
        {"Berlin in June",
         {52.52, 13.405},
         1813579200,
         std::pair{2 * 60 + 43, 19 * 60 + 33},
         false},
        {"Berlin in December",
         {52.52, 13.405},
         1829390400,
         std::pair{7 * 60 + 15, 14 * 60 + 54},
         false},
        // Quito, on the equator, west: about 06:12 and 18:19 local (UTC-5).
        {"Quito", {-0.18, -78.47}, 1813579200, std::pair{11 * 60 + 12, 23 * 60 + 19}, false},
        {"Tromsø's polar night", {69.65, 18.96}, 1829390400, std::nullopt, false},
        {"Tromsø's midnight sun", {69.65, 18.96}, 1813579200, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool polarDay = !c.polarDay;
        const std::optional<SunTimes> sun = sunTimes(c.where, c.day, &polarDay);
        ASSERT_EQ(sun.has_value(), c.riseSetUtcMinutes.has_value());
        if (!sun) {
            EXPECT_EQ(polarDay, c.polarDay);
            continue;
        }
        EXPECT_NEAR(sun->sunrise / 60, c.riseSetUtcMinutes->first, 3);
        EXPECT_NEAR(sun->sunset / 60, c.riseSetUtcMinutes->second, 3);
    }
}

// A folder of the parts of the day: fixed hours, or the sun's; a missing part shows the one
// before it; a folder without a day or a night is none.
TEST_F(TimedBackgroundTest, AFolderOfThePartsOfTheDay) {
    TempDir dir;
    for (const char* name : {"Morning.JPG", "day.png", "day.bmp", "evening.webp", "night.jpg",
                             "notes.txt", "nightfall.jpg"})
        writeFile(dir.file(name), "x");
    const std::string morning = dir.file("Morning.JPG"), day = dir.file("day.bmp"),
                      evening = dir.file("evening.webp"), night = dir.file("night.jpg");
    const std::optional<Location> berlin = Location{52.52, 13.405};
    struct Case {
        const char* name;
        std::optional<Location> where;
        std::time_t at;
        std::string file;
        std::time_t next;
    } cases[] = {
        {"fixed: before the morning", std::nullopt, local(2027, 6, 21, 5, 0), night,
         local(2027, 6, 21, 6, 0)},
        {"fixed: the morning", std::nullopt, local(2027, 6, 21, 7, 0), morning,
         local(2027, 6, 21, 9, 0)},
        {"fixed: the day", std::nullopt, local(2027, 6, 21, 12, 0), day, local(2027, 6, 21, 18, 0)},
        {"fixed: the evening", std::nullopt, local(2027, 6, 21, 20, 0), evening,
         local(2027, 6, 21, 21, 0)},
        {"fixed: the night", std::nullopt, local(2027, 6, 21, 23, 0), night,
         local(2027, 6, 22, 0, 0)},
        // Berlin in June: sunrise 04:43, so the morning from 03:43 and the day from 06:43.
        {"the sun: the morning", berlin, local(2027, 6, 21, 4, 0), morning, 0},
        {"the sun: the day", berlin, local(2027, 6, 21, 7, 0), day, 0},
        // Sunset 21:33: the evening from 19:33, the night from 22:33.
        {"the sun: the evening", berlin, local(2027, 6, 21, 22, 0), evening, 0},
        // In December the day begins at 10:15; fixed hours would show it at 09:30.
        {"the sun: a winter's morning", berlin, local(2027, 12, 21, 9, 30), morning, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::optional<TimedBackground> folder =
            readTimedBackground(dir.path(), &why, c.where, c.at);
        ASSERT_TRUE(folder) << why;
        const TimedPicture got = timedPictureAt(*folder, c.at);
        EXPECT_EQ(got.file, c.file);
        if (c.next) {
            EXPECT_EQ(got.next, c.next);
        }
    }

    TempDir onlyNight;
    writeFile(onlyNight.file("night.png"), "x");
    std::string why;
    const std::optional<TimedBackground> nights =
        readTimedBackground(onlyNight.path(), &why, std::nullopt, local(2027, 6, 21, 12, 0));
    ASSERT_TRUE(nights) << why;
    EXPECT_EQ(timedPictureAt(*nights, local(2027, 6, 21, 12, 0)).file, onlyNight.file("night.png"));

    TempDir none;
    writeFile(none.file("morning.jpg"), "x");
    EXPECT_EQ(readTimedBackground(none.path(), &why), std::nullopt);
    EXPECT_NE(why.find("no picture named day or night"), std::string::npos) << why;
    EXPECT_TRUE(isDayFolderEntry(none.path()));
    EXPECT_FALSE(isDayFolderEntry(none.file("morning.jpg")));
}
