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
