// SPDX-License-Identifier: MIT
#include "core/slideshow.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/system/error.h"
#include "support/recording.h"

namespace murivex {
namespace {

// Drives Slideshow through its three collaborators: a host for the list and the fields, a
// messenger that records boxes, and a timer. A click reads the fields and starts or stops the
// show; a tick applies the next entry and, past the end, takes the same path as a stopping click.
// Tests up to the field conversion ones call tick() by hand on ManualTimer and need no waiting,
// while the last ones run QtSlideshowTimer with real event loops. Expectations compare the host's
// log, the recorded boxes and the next index, so the order of effects matters as much as the
// effects.
const std::string kEmptyList =
    "Дык, а где ж картинки? Че ж я показывать-то буду? Добавьте че-нить, пжалста.";
// Compared character for character, including the line breaks, which are LF followed by CR.
const std::string kZeroInterval =
    "Как же я Вам с нулевым интервалом показывать буду!\n\rЭто ж Вы ничего не успеете "
    "разглядеть!\n\rКороче, я буду с интервалом в 1 с показывать.";

// The number is the field's text put in unchanged, not a converted value: "9" gives "Начать с 9?
// ...".
std::string beyondList(const std::string& n) {
    return "Начать с " + n +
           "? Дык, у Вас картинок столько нету!\n\rКороче, я начну с первой, если не "
           "возражаете...";
}

// The group box and list as the slideshow sees them; records every call in order.
class FakeHost : public SlideshowHost {
  public:
    // The field defaults give a valid start: five entries, beginning with the first (the field
    // counts from one), five seconds apart.
    std::size_t count = 5;
    std::string start = "1";
    std::string interval = "5";
    std::set<std::size_t> failing;      // entries whose apply fails
    std::function<void()> duringApply;  // events the window processes while applying
    // Stays null until a rig sets it; setIntervalFieldText then skips the change event.
    Slideshow* slideshow = nullptr;
    std::vector<std::string> log;
    std::vector<std::size_t> applied;
    std::string caption = kSlideshowStartCaption;
    std::string hint = kSlideshowInitialHint;

    std::size_t entryCount() const override { return count; }
    void selectEntry(std::size_t index) override {
        log.push_back("select " + std::to_string(index));
    }
    // The entry is recorded before the nested events run and before the failure is thrown, so a
    // failed entry still appears in both the log and applied.
    void applyEntry(std::size_t index) override {
        log.push_back("apply " + std::to_string(index));
        applied.push_back(index);
        if (duringApply) duringApply();
        if (failing.count(index)) throw PlatformError("JPEG error #53");
    }
    std::string startFieldText() const override { return start; }
    std::string intervalFieldText() const override { return interval; }
    // The new text is stored before the event is passed on, because intervalChanged() reads the
    // field back to build the hint.
    void setIntervalFieldText(const std::string& text) override {
        log.push_back("interval field " + text);
        interval = text;
        if (slideshow) slideshow->intervalChanged();  // the field's change event
    }
    void setButtonCaption(const std::string& text) override {
        log.push_back("caption " + text);
        caption = text;
    }
    // Left out of the log on purpose of the comparisons: a hint change never appears among the
    // expected calls and is checked through the field instead.
    void setButtonHint(const std::string& text) override { hint = text; }
};

using Box = testsupport::Shown;
using testsupport::RecordingMessenger;

// Starting it only sets a flag; no tick ever comes from it. The tests call show.tick() themselves,
// whether the flag is set or not, which is how a stray tick after a stop can be tried.
class ManualTimer : public SlideshowTimer {
  public:
    int interval = kSlideshowInitialIntervalMs;
    bool on = false;
    void setIntervalMs(int ms) override { interval = ms; }
    int intervalMs() const override { return interval; }
    void start() override { on = true; }
    void stop() override { on = false; }
    bool running() const override { return on; }
};

// A slideshow over a fake host, a recording messenger and a timer.
template <class Timer>
struct RigWith {
    // The body runs once all members exist, so the address of show is that of a finished object.
    RigWith() { host.slideshow = &show; }
    FakeHost host;
    RecordingMessenger messenger;
    Timer timer;
    // Has to stay the last member: it is built from references to the three above, and members are
    // constructed in the order of declaration and destroyed in reverse.
    Slideshow show{host, messenger, timer};
};
using Rig = RigWith<ManualTimer>;

// With real ticks, and the messages logged among the host's calls.
struct QtRig : RigWith<QtSlideshowTimer> {
    // The handler can be attached only here, since the timer is constructed before the slideshow
    // that its ticks go to.
    QtRig() {
        timer.setTickHandler([this] { show.tick(); });
        messenger.log = &host.log;
    }
};

// The rig, with the messages logged among the host's calls.
class SlideshowTest : public testing::Test, protected Rig {
  protected:
    // Only the fixture's own rig gets this shared log. The tables below build a fresh Rig for each
    // row, whose host log therefore holds no box lines.
    SlideshowTest() { messenger.log = &host.log; }

    // Both entries of a two-entry list shown, 9 in the start field: the next tick (or a
    // click) finds the end of the list and a start beyond it.
    void atTheEndOfTwoWithStartNine() {
        // The start field changes only after the show is on; with 9 in it earlier, the first click
        // would already have shown the message. Afterwards the next index is 2, equal to the
        // count.
        host.count = 2;
        show.click();
        show.tick();
        show.tick();
        host.start = "9";
    }
};

// The caption line is missing from the log because an empty list ends the click before anything is
// switched on.
TEST_F(SlideshowTest, ClickOnEmptyListShowsMessageAndStaysOff) {
    host.count = 0;
    show.click();
    EXPECT_EQ(messenger.shown, (std::vector<Box>{{"plain", kEmptyList}}));
    EXPECT_FALSE(show.running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"box plain", "answered"}));
    EXPECT_EQ(host.caption, "начать");
}

TEST_F(SlideshowTest, StartFromThirdOfFivePlaysToTheEndAndStops) {
    host.start = "3";
    show.click();
    EXPECT_TRUE(show.running());
    EXPECT_EQ(timer.interval, 5000);
    EXPECT_EQ(host.caption, "остановить");
    // The first entry is selected, not applied, until the first tick.
    EXPECT_EQ(host.log, (std::vector<std::string>{"select 0", "caption остановить"}));
    // The field counts from one and the index from zero, so "3" gives 2. The click still selected
    // entry 0; entry 2 is selected by the first tick.
    EXPECT_EQ(show.nextSlide(), 2);

    host.log.clear();
    show.tick();
    show.tick();
    show.tick();
    EXPECT_EQ(host.log, (std::vector<std::string>{"select 2", "apply 2", "select 3", "apply 3",
                                                  "select 4", "apply 4"}));
    EXPECT_TRUE(show.running());

    host.log.clear();
    // The next index is now 5, the size of the list, so this tick stops the show instead of
    // applying anything. Stopping puts the index back to 0, not to the 2 the start field would
    // give.
    show.tick();
    EXPECT_FALSE(show.running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"caption начать"}));
    EXPECT_EQ(show.nextSlide(), 0);
    EXPECT_TRUE(messenger.shown.empty());

    // Off: a stray tick does nothing at all.
    show.tick();
    EXPECT_FALSE(show.running());
    EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(SlideshowTest, StartFieldCases) {
    struct Case {
        std::string start;
        std::size_t firstApplied;
        bool beyondMessage;
    };
    // With five entries, "5" is the last valid start and "6" the first one beyond. Zero, negative
    // and empty texts quietly mean the first entry, while "$4" is read as hexadecimal 4 and gives
    // index 3.
    const Case cases[] = {
        {"3", 2, false},   {"5", 4, false},  {"9", 0, true},   {"6", 0, true},
        {"0", 0, false},   {"00", 0, false}, {"", 0, false},   {"-4", 0, false},
        {"  2", 1, false}, {"$4", 3, false}, {"+1", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start field '" + c.start + "'");
        // A rig for each row keeps the running state and recorded boxes of one case out of the
        // next.
        Rig r;
        r.host.start = c.start;
        r.show.click();
        ASSERT_TRUE(r.show.running());
        if (c.beyondMessage)
            EXPECT_EQ(r.messenger.shown, (std::vector<Box>{{"plain", beyondList(c.start)}}));
        else
            EXPECT_TRUE(r.messenger.shown.empty());
        // The chosen index shows only here, because the click selects entry 0 for every start
        // value.
        r.show.tick();
        EXPECT_EQ(r.host.applied, (std::vector<std::size_t>{c.firstApplied}));
    }
}

TEST_F(SlideshowTest, IntervalFieldCases) {
    struct Case {
        std::string interval;
        int ms;
        bool zeroMessage;
    };
    // Seconds become milliseconds with a ceiling: 2147483 s is 2147483000 ms and still fits an
    // int, while 3000000 s would be 3000000000 ms and is held at INT_MAX. Zero and negative values
    // bring the message and one second.
    const Case cases[] = {
        {"5", 5000, false},
        {"2", 2000, false},
        {"0", 1000, true},
        {"00", 1000, true},
        {"-3", 1000, true},
        {"$A", 10000, false},
        {"2147483", 2147483000, false},
        {"3000000", INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("interval field '" + c.interval + "'");
        Rig r;
        r.host.interval = c.interval;
        r.show.click();
        ASSERT_TRUE(r.show.running());
        EXPECT_EQ(r.timer.interval, c.ms);
        if (c.zeroMessage) {
            EXPECT_EQ(r.messenger.shown, (std::vector<Box>{{"plain", kZeroInterval}}));
            EXPECT_EQ(r.host.interval, "1");
            // The field's change event followed the new text.
            EXPECT_EQ(r.host.hint,
                      "начать просмотр картинок с интервалом в 1 с, начиная с 1й картинки.");
        } else {
            EXPECT_TRUE(r.messenger.shown.empty());
            EXPECT_EQ(r.host.interval, c.interval);
            // A click alone does not rebuild the hint; that happens only when the interval field
            // is rewritten and its change event follows.
            EXPECT_EQ(r.host.hint, kSlideshowInitialHint);
        }
    }
}

TEST_F(SlideshowTest, FieldThatDoesNotConvertEndsTheClick) {
    struct Case {
        std::string start;
        std::string interval;
        bool runningBefore;
        std::vector<Box> boxes;
    };
    // A start field with a single space is an error although an empty one is accepted. An empty
    // interval, in contrast, is refused.
    const Case cases[] = {
        {"abc", "5", false, {{"error", "'abc' is not a valid integer value"}}},
        {"1", "", false, {{"error", "'' is not a valid integer value"}}},
        {"1", "1 2", false, {{"error", "'1 2' is not a valid integer value"}}},
        {"1", "5s", false, {{"error", "'5s' is not a valid integer value"}}},
        {" ", "5", false, {{"error", "' ' is not a valid integer value"}}},
        {"99999999999", "5", false, {{"error", "'99999999999' is not a valid integer value"}}},
        // The start field is read before anything else, the interval field only when starting.
        {"9",
         "abc",
         false,
         {{"plain", beyondList("9")}, {"error", "'abc' is not a valid integer value"}}},
        {"x", "5", true, {{"error", "'x' is not a valid integer value"}}},
        {"1", "abc", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start '" + c.start + "', interval '" + c.interval + "'");
        Rig r;
        // The show is started with the valid default fields first; the bad texts go in afterwards,
        // so only the second click meets them.
        if (c.runningBefore) {
            r.show.click();
            ASSERT_TRUE(r.show.running());
            r.host.log.clear();
        }
        r.host.start = c.start;
        r.host.interval = c.interval;
        r.show.click();
        EXPECT_EQ(r.messenger.shown, c.boxes);
        if (c.boxes.empty()) {  // running, with a valid start field: the click stops it
            EXPECT_FALSE(r.show.running());
        } else {
            // An error leaves the on or off state as it was, and the empty log shows that no
            // selection or caption change came before the conversion failed. The streamed front()
            // is evaluated only when the check fails, that is, when the log has an entry.
            EXPECT_EQ(r.show.running(), c.runningBefore);
            EXPECT_TRUE(r.host.log.empty()) << r.host.log.front();
        }
    }
}

TEST_F(SlideshowTest, ClickWhileOnStops) {
    show.click();
    show.tick();
    ASSERT_TRUE(show.running());
    host.log.clear();
    show.click();
    EXPECT_FALSE(show.running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"caption начать"}));
    EXPECT_TRUE(messenger.shown.empty());
    EXPECT_EQ(show.nextSlide(), 0);

    // Started again with 9 of five: the message, then a stop.
    show.click();
    // The range check also applies to a click that stops: 9 of five brings the box first, and the
    // show goes off once it is answered.
    host.start = "9";
    host.log.clear();
    show.click();
    EXPECT_EQ(messenger.shown, (std::vector<Box>{{"plain", beyondList("9")}}));
    EXPECT_EQ(host.log, (std::vector<std::string>{"box plain", "answered", "caption начать"}));
    EXPECT_FALSE(show.running());
    EXPECT_EQ(show.nextSlide(), 0);
}

TEST_F(SlideshowTest, ClearingTheListWhileOn) {
    struct Case {
        std::string start;
        bool byClick;
        std::vector<Box> boxes;
    };
    // With the list emptied, a start of 1 is already beyond its end and brings the message, while
    // 0 and an empty field are not. The message for an empty list belongs to starting and does not
    // appear here.
    const Case cases[] = {
        {"1", false, {{"plain", beyondList("1")}}},
        {"0", false, {}},
        {"1", true, {{"plain", beyondList("1")}}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start '" + c.start + "'" + (c.byClick ? ", click" : ", tick"));
        Rig r;
        r.host.start = c.start;
        r.show.click();
        r.show.tick();
        ASSERT_TRUE(r.show.running());
        r.host.count = 0;
        r.host.log.clear();
        if (c.byClick)
            r.show.click();
        else
            r.show.tick();
        EXPECT_FALSE(r.show.running());
        EXPECT_EQ(r.messenger.shown, c.boxes);
        EXPECT_EQ(r.host.caption, "начать");
        EXPECT_EQ(r.show.nextSlide(), 0);
        // The one entry is from the tick before the list was cleared.
        EXPECT_TRUE(r.host.applied.size() == 1);
    }
}

TEST_F(SlideshowTest, ListGrowingWhileOnIsPlayedToItsNewEnd) {
    host.count = 2;
    show.click();
    show.tick();
    show.tick();
    host.count = 3;  // an entry added before the tick that would have stopped
    // The end is judged against the count at each tick: index 2 was past a list of two but is
    // valid in a list of three, so it is applied and only the following tick stops the show.
    show.tick();
    EXPECT_TRUE(show.running());
    show.tick();
    EXPECT_FALSE(show.running());
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(SlideshowTest, ResetNextSlide) {
    EXPECT_EQ(show.nextSlide(), 1);  // a fresh slideshow: the creation sequence's value
    host.start = "3";
    show.click();
    show.tick();
    EXPECT_EQ(show.nextSlide(), 3);

    show.resetNextSlide();  // refresh while on: state unchanged
    EXPECT_EQ(show.nextSlide(), 1);
    EXPECT_TRUE(show.running());
    // After a reset the index is 1, so the second entry comes next and not the first.
    show.tick();
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{2, 1}));

    show.click();
    // The stopping click left 0; the reset replaces it with 1 even though the show is off.
    show.resetNextSlide();  // and while off
    EXPECT_FALSE(show.running());
    EXPECT_EQ(show.nextSlide(), 1);
}

TEST_F(SlideshowTest, FailedApplyIsReportedAndTheShowGoesOn) {
    host.failing = {1};
    show.click();
    show.tick();
    show.tick();
    EXPECT_EQ(messenger.shown, (std::vector<Box>{{"error", "JPEG error #53"}}));
    EXPECT_TRUE(show.running());
    // The index moves on even though applying entry 1 failed; otherwise the following tick would
    // try the same entry again.
    EXPECT_EQ(show.nextSlide(), 2);
    show.tick();
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(SlideshowTest, TicksInsideATicksBoxAreHeldBack) {
    // End of the list with start 9: the tick's click shows the box. Ticks keep arriving while
    // it is open; none may show another box or start the slideshow again.
    atTheEndOfTwoWithStartNine();
    int innerTicks = 0;
    // The callback runs while the box is open, and its counter proves that the three nested ticks
    // really were sent.
    messenger.whileOpen = [&] {
        for (int i = 0; i < 3; ++i, ++innerTicks) show.tick();
    };
    show.tick();
    EXPECT_EQ(innerTicks, 3);
    EXPECT_EQ(messenger.shown, (std::vector<Box>{{"plain", beyondList("9")}}));
    EXPECT_FALSE(show.running());
    EXPECT_EQ(show.nextSlide(), 0);
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{0, 1}));

    // A failed apply's box: ticks inside it are dropped; after it is answered they go on.
    messenger.shown.clear();
    host.start = "1";
    host.count = 3;
    host.failing = {0};
    messenger.whileOpen = {};
    show.click();
    messenger.whileOpen = [&] { show.tick(); };
    show.tick();
    EXPECT_EQ(messenger.shown, (std::vector<Box>{{"error", "JPEG error #53"}}));
    // Exactly one step was taken: the nested tick neither applied entry 1 nor moved the index.
    EXPECT_EQ(show.nextSlide(), 1);
    show.tick();
    // The list covers both halves of the test: 0 and 1 from the first show, then 0 and 1 again
    // from the second.
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{0, 1, 0, 1}));
    EXPECT_TRUE(show.running());
}

TEST_F(SlideshowTest, TickWhileApplyingIsDropped) {
    show.click();
    // The nested tick arrives before the outer one has finished. Let through, it would apply entry
    // 1 inside the call for entry 0, and so on down the list.
    host.duringApply = [&] { show.tick(); };
    show.tick();
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{0}));
    EXPECT_EQ(show.nextSlide(), 1);
}

TEST_F(SlideshowTest, TickInsideAStoppingClicksBoxCannotRestartIt) {
    // The user stops the slideshow at the last entry with 9 in the start field; a tick that
    // arrives while the click's box is open must not turn it off first (the click would then
    // start it again).
    atTheEndOfTwoWithStartNine();
    messenger.whileOpen = [&] { show.tick(); };
    // The box belongs to a direct click this time, so ticks must be held back during clicks too,
    // not just inside another tick.
    show.click();
    EXPECT_FALSE(show.running());
    EXPECT_EQ(messenger.shown.size(), 1u);
    EXPECT_EQ(host.caption, "начать");
}

TEST_F(SlideshowTest, ErrorInTheStoppingClickKeepsTheShowOn) {
    host.count = 1;
    show.click();
    show.tick();
    host.start = "abc";
    // The end of the list is reached, but the stopping click fails on the start field before it
    // can switch off. The show stays on, and the next tick tries again, with success once the
    // field is valid.
    show.tick();
    EXPECT_EQ(messenger.shown, (std::vector<Box>{{"error", "'abc' is not a valid integer value"}}));
    EXPECT_TRUE(show.running());
    host.start = "1";
    show.tick();
    EXPECT_FALSE(show.running());
    EXPECT_EQ(show.nextSlide(), 0);
}

TEST_F(SlideshowTest, IntervalChangedSetsTheHint) {
    host.interval = "7";
    host.start = "3";
    show.intervalChanged();
    EXPECT_EQ(host.hint, "начать просмотр картинок с интервалом в 7 с, начиная с 3й картинки.");
    // The hint takes the texts as they are, without converting them, so empty fields cause no
    // error and simply leave gaps in the sentence.
    host.interval = "";
    host.start = "";
    show.intervalChanged();
    EXPECT_EQ(host.hint, "начать просмотр картинок с интервалом в  с, начиная с й картинки.");
}

TEST(FieldTextToInt, ConvertsLikeTheNumberFields) {
    struct Case {
        std::string text;
        int value;
    };
    // Leading spaces and one sign are accepted for decimals; "$", "x" and "0x" in either case
    // introduce hexadecimal. Hexadecimal digits fill a 32-bit pattern, so "$FFFFFFFF" is -1, and
    // leading zeros do not count towards its size.
    const Case valid[] = {
        {"0", 0},
        {"00", 0},
        {"007", 7},
        {"42", 42},
        {"  42", 42},
        {"+5", 5},
        {"-5", -5},
        {" -5", -5},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$1F", 31},
        {"$1f", 31},
        {"x1F", 31},
        {"X10", 16},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$7FFFFFFF", INT_MAX},
        {"$FFFFFFFF", -1},
        {"$00000000000A", 10},
    };
    for (const Case& c : valid) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(fieldTextToInt(c.text), c.value);
    }
    // Refused are trailing or inner spaces, a tab, a sign before a hexadecimal prefix, a prefix
    // without digits, digits outside ASCII, and values past 32 bits: "$100000000" needs 33.
    const std::string invalid[] = {
        "",   " ",   "abc", "5 ",  "1 2",  "\t5",        "-",           "+",
        "$",  "x",   "0x",  "-$5", "-0x5", "+-5",        "2147483648",  "-2147483649",
        "$G", "1e3", "5.0", "٣",   "５",   "$100000000", "99999999999",
    };
    for (const std::string& text : invalid) {
        SCOPED_TRACE("'" + text + "'");
        try {
            fieldTextToInt(text);
            ADD_FAILURE() << "converted";
        } catch (const PlatformError& e) {
            // The message quotes the whole text, spaces included, not a trimmed form.
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
        }
    }
}

// The key filter is narrower than the conversion: "$", "+", "-" and space can be part of a valid
// number text but cannot be typed.
TEST(SlideshowFieldAccepts, OnlyDigitsAndBackspace) {
    for (char32_t c = U'0'; c <= U'9'; ++c) EXPECT_TRUE(slideshowFieldAccepts(c)) << int(c);
    EXPECT_TRUE(slideshowFieldAccepts(8));
    // "/" and ":" are the characters directly before "0" and after "9", which catches a range
    // check that is off by one.
    const char32_t refused[] = {U'a',
                                U'-',
                                U'+',
                                U' ',
                                U'$',
                                U'/',
                                U':',
                                27,
                                13,
                                9,
                                127,
                                3 /* Ctrl+C */,
                                22 /* Ctrl+V */,
                                24 /* Ctrl+X */,
                                0,
                                U'٣' /* Arabic-Indic three */,
                                U'５' /* full-width five */};
    for (char32_t c : refused) EXPECT_FALSE(slideshowFieldAccepts(c)) << int(c);
}

// The real timer.

TEST(QtSlideshowTimer, ZeroIntervalGivesNoTicksAndStopEndsThem) {
    int ticks = 0;
    QtSlideshowTimer timer([&] { ++ticks; });
    EXPECT_EQ(timer.intervalMs(), 5000);
    EXPECT_FALSE(timer.running());
    // A plain QTimer with interval 0 fires on each pass of the event loop; here zero must mean no
    // ticks at all, though the timer still reports that it is running.
    timer.setIntervalMs(0);
    timer.start();
    EXPECT_TRUE(timer.running());
    QTest::qWait(120);
    EXPECT_EQ(ticks, 0);

    // No second start() is needed: a positive interval set while the timer is on brings the ticks.
    timer.setIntervalMs(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    timer.stop();
    EXPECT_FALSE(timer.running());
    const int atStop = ticks;
    // Ten periods of 10 ms pass, enough for a timer that was still alive to be noticed.
    QTest::qWait(100);
    EXPECT_EQ(ticks, atStop);

    // Off, an interval change does not switch it on.
    timer.setIntervalMs(5);
    QTest::qWait(50);
    EXPECT_EQ(ticks, atStop);
    EXPECT_FALSE(timer.running());
}

TEST(QtSlideshowTimer, PlaysAListWithRealTicksAndHoldsTicksBackDuringABox) {
    QtRig r;
    r.host.count = 3;
    r.host.failing = {0};
    // The box is modal: its own event loop runs for a while, through several timer periods.
    r.messenger.whileOpen = [] {
        // About seven periods of 20 ms fit into these 150 ms, so ticks do come due while the box
        // is open.
        QEventLoop loop;
        QTimer::singleShot(150, &loop, &QEventLoop::quit);
        loop.exec();
    };

    r.show.click();
    ASSERT_TRUE(r.show.running());
    EXPECT_EQ(r.timer.intervalMs(), 5000);
    // Must follow the click, which sets the interval from the field and would overwrite an earlier
    // value.
    r.timer.setIntervalMs(20);  // seconds are too slow for a test
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.show.running(); }, 5000));

    // Nothing happens between the box's opening and its answer.
    EXPECT_EQ(r.host.log,
              (std::vector<std::string>{"select 0", "caption остановить", "select 0", "apply 0",
                                        "box error", "answered", "select 1", "apply 1", "select 2",
                                        "apply 2", "caption начать"}));
    EXPECT_EQ(r.messenger.shown, (std::vector<Box>{{"error", "JPEG error #53"}}));
    EXPECT_EQ(r.show.nextSlide(), 0);
    // Five more periods after the end must not apply anything further.
    QTest::qWait(100);
    EXPECT_EQ(r.host.applied.size(), 3u);
}

TEST(QtSlideshowTimer, StoppingClickWithABoxStaysStoppedWhileTheTimerFires) {
    QtRig r;
    // Long enough that the show cannot reach its end by itself during the test; only the click
    // below stops it.
    r.host.count = 100;

    r.show.click();
    r.timer.setIntervalMs(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.host.applied.size() >= 3; }, 5000));

    // The user stops it with a start field beyond the list: the click's box runs its own
    // event loop through several timer periods before it is answered.
    r.messenger.whileOpen = [] {
        QEventLoop loop;
        QTimer::singleShot(150, &loop, &QEventLoop::quit);
        loop.exec();
    };
    r.host.start = "200";
    r.host.log.clear();
    // Returns only after the nested loop has ended and the box is answered. A tick let through
    // meanwhile would leave select and apply lines between "box plain" and "answered".
    r.show.click();
    EXPECT_EQ(r.host.log, (std::vector<std::string>{"box plain", "answered", "caption начать"}));
    EXPECT_EQ(r.messenger.shown, (std::vector<Box>{{"plain", beyondList("200")}}));
    EXPECT_FALSE(r.show.running());
    // Taken after the stop, so any later growth could only come from a tick that still got
    // through.
    const std::size_t appliedAtStop = r.host.applied.size();
    QTest::qWait(100);
    EXPECT_FALSE(r.show.running());
    EXPECT_EQ(r.host.applied.size(), appliedAtStop);
}

}  // namespace
}  // namespace murivex

namespace murivex {
namespace {

// The tray's pause keeps the next slide and the interval, and resume goes on from there
// (the first entry not selected again, no box); a click after a pause starts from the start field
// as always; resume with nothing paused starts the slideshow as its button does; pause and resume
// of a slideshow that is off, or on, change nothing.
TEST_F(SlideshowTest, PauseKeepsTheNextSlideAndResumeGoesOnFromIt) {
    host.start = "2";
    host.interval = "7";
    show.pause();  // off: nothing
    EXPECT_FALSE(show.paused());
    EXPECT_TRUE(host.log.empty());
    show.resume();  // nothing paused: started as by its button
    ASSERT_TRUE(show.running());
    EXPECT_EQ(timer.interval, 7000);
    show.tick();  // the second entry
    show.tick();  // the third
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{1, 2}));
    show.resume();  // on: nothing
    EXPECT_TRUE(show.running());

    host.log.clear();
    show.pause();
    EXPECT_FALSE(show.running());
    EXPECT_TRUE(show.paused());
    EXPECT_EQ(host.caption, kSlideshowStartCaption);
    host.interval = "9";  // the field as it is, not read on resume
    show.resume();
    EXPECT_TRUE(show.running());
    EXPECT_FALSE(show.paused());
    EXPECT_EQ(timer.interval, 7000);
    EXPECT_EQ(host.caption, kSlideshowStopCaption);
    show.tick();
    EXPECT_EQ(host.applied, (std::vector<std::size_t>{1, 2, 3})) << "went on from the fourth";
    EXPECT_EQ(host.log, (std::vector<std::string>{"caption " + std::string(kSlideshowStartCaption),
                                                  "caption " + std::string(kSlideshowStopCaption),
                                                  "select 3", "apply 3"}));
    EXPECT_TRUE(messenger.shown.empty());

    show.pause();
    show.click();  // from the start field again
    EXPECT_TRUE(show.running());
    EXPECT_FALSE(show.paused());
    EXPECT_EQ(timer.interval, 9000);
    show.tick();
    EXPECT_EQ(host.applied.back(), 1u);
}

}  // namespace
}  // namespace murivex
