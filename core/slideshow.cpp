// SPDX-License-Identifier: MIT
#include "core/slideshow.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/language.h"
#include "platform/system/error.h"
#include "platform/system/integer_text.h"

namespace murivex {

namespace {

// Plays the list as a slideshow: each timer tick selects the next entry and applies it through the
// host. runClick() is both the start and the stop, chosen by whether the timer runs, and tick()
// calls it after the last entry to switch off. The zero-based next_ is shared by both, while
// inTick_ and boxesOpen_ drop ticks that arrive during a tick or an open message box.
// QtSlideshowTimer supplies the ticks, and fieldTextToInt() converts the start and interval
// fields.
constexpr const char* kEmptyListText = QT_TRANSLATE_NOOP(
    "murivex", "Дык, а где ж картинки? Че ж я показывать-то буду? Добавьте че-нить, пжалста.");

// `position` counts from 1, as in the start field.
std::string beyondListText(long long position) {
    return translated(QT_TRANSLATE_NOOP("murivex",
                                        "Начать с %1? Дык, у Вас картинок столько нету!\n\r"
                                        "Короче, я начну с первой, если не возражаете..."))
        .arg(position)
        .toStdString();
}

std::string zeroIntervalText() {
    return translatedUtf8(QT_TRANSLATE_NOOP("murivex",
                                            "Как же я Вам с нулевым интервалом показывать буду!\n\r"
                                            "Это ж Вы ничего не успеете разглядеть!\n\r"
                                            "Короче, я буду с интервалом в 1 с показывать."));
}

// Counts up for as long as it lives; used to know whether a box or a tick is in progress.
class Scope {
  public:
    // Keeps a reference, so the counter must outlive the scope. The destructor lowers it even when
    // the box call throws.
    explicit Scope(int& depth) : depth_(depth) { ++depth_; }
    ~Scope() { --depth_; }
    // A copy would lower the counter without having raised it.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    int& depth_;
};

}  // namespace

int fieldTextToInt(const std::string& text) {
    // Declared to return int only so that callers can write `return fail()`; it always throws.
    const auto fail = [&text]() -> int {
        throw PlatformError("'" + text + "' is not a valid integer value");
    };
    std::string_view rest(text);
    // Only spaces are skipped, not tabs. For all-blank text the search gives npos, which min()
    // turns into the full length, leaving nothing and so an error.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (rest.empty()) return fail();
    // Hexadecimal takes no sign and gives the 32-bit pattern ("$FFFFFFFF" is -1).
    if (const std::size_t prefix = hexPrefixLength(rest)) {
        const auto value = parseDigits(rest.substr(prefix), 16, UINT32_MAX);
        if (!value) return fail();
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
    }
    const bool negative = rest.front() == '-';
    if (negative || rest.front() == '+') rest.remove_prefix(1);
    // The negative range reaches one further: "-2147483648" converts, "2147483648" does not.
    const std::uint64_t limit = negative ? std::uint64_t{INT_MAX} + 1 : std::uint64_t{INT_MAX};
    const auto value = parseDigits(rest, 10, limit);
    if (!value) return fail();
    // Widened before negation because 2147483648 does not fit an int.
    const auto magnitude = static_cast<long long>(*value);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Narrower than fieldTextToInt(): signs and hexadecimal prefixes convert but can't be typed.
bool slideshowFieldAccepts(char32_t typed) {
    return (typed >= U'0' && typed <= U'9') || typed == 8;
}

// QtSlideshowTimer

QtSlideshowTimer::QtSlideshowTimer(std::function<void()> onTick, QObject* parent)
    : QObject(parent), onTick_(std::move(onTick)) {
    timer_.setSingleShot(false);
    // The handler is looked up at each timeout, so setTickHandler() works without reconnecting,
    // and an empty handler just makes ticks do nothing.
    QObject::connect(&timer_, &QTimer::timeout, this, [this]() {
        if (onTick_) onTick_();
    });
}

void QtSlideshowTimer::setTickHandler(std::function<void()> onTick) {
    onTick_ = std::move(onTick);
}

void QtSlideshowTimer::setIntervalMs(int ms) {
    // Returning early matters: sync() would restart the countdown.
    if (ms == interval_) return;
    interval_ = ms;
    sync();
}

void QtSlideshowTimer::start() {
    if (on_) return;
    on_ = true;
    sync();
}

void QtSlideshowTimer::stop() {
    if (!on_) return;
    on_ = false;
    sync();
}

// Starting the QTimer restarts its countdown; an interval of 0 or less gives no ticks.
void QtSlideshowTimer::sync() {
    // A QTimer started with 0 would fire on every pass of the event loop, so it is stopped
    // instead, while running() still says true.
    if (on_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}

// Slideshow

Slideshow::Slideshow(SlideshowHost& host, Messenger& messenger, SlideshowTimer& timer)
    : host_(host), messenger_(messenger), timer_(timer) {}

bool Slideshow::running() const {
    return timer_.running();
}

void Slideshow::resetNextSlide() {
    // Zero-based, so this is the second entry.
    next_ = 1;
}

void Slideshow::intervalChanged() {
    // The field texts go in as typed, unchecked. Passing both to one arg() call keeps a "%2"
    // inside the first text from being replaced.
    host_.setButtonHint(
        translated(QT_TRANSLATE_NOOP("murivex",
                                     "начать просмотр картинок с интервалом в %1 с, "
                                     "начиная с %2й картинки."))
            .arg(QString::fromStdString(host_.intervalFieldText()),
                 QString::fromStdString(host_.startFieldText()))
            .toStdString());
}

void Slideshow::click() {
    // Cleared before the fields are checked, so even a click that fails forgets the pause.
    paused_ = false;
    runClick();
}

void Slideshow::pause() {
    if (!timer_.running()) return;
    timer_.stop();
    paused_ = true;
    host_.setButtonCaption(translatedUtf8(kSlideshowStartCaption));
}

void Slideshow::resume() {
    if (timer_.running()) return;
    // Without a pause there is no kept position to go on from. After one, the fields are not read
    // again and a full interval passes before the next picture.
    if (!paused_) {
        click();
        return;
    }
    paused_ = false;
    timer_.start();
    host_.setButtonCaption(translatedUtf8(kSlideshowStopCaption));
}

// The start field is read and next_ set even when the click then stops the slideshow, so tick()
// sets next_ to 0 afterwards. A start field that does not convert returns before anything has
// changed.
bool Slideshow::runClick() {
    const std::string startText = host_.startFieldText();
    long long start = 0;
    // An empty field counts as 0 and so starts at the first entry; fieldTextToInt() would throw on
    // it.
    if (!startText.empty()) {
        try {
            start = fieldTextToInt(startText);
        } catch (const PlatformError& e) {
            showPlatformError(e.what());
            return false;
        }
    }
    // From one-based to zero-based: 5 gives 4, while 0 and negative numbers give 0.
    next_ = start < 1 ? 0 : start - 1;

    const std::size_t count = host_.entryCount();
    // When the timer runs, an emptied list must still get to the stop below.
    if (count == 0 && !timer_.running()) {
        showPlain(translatedUtf8(kEmptyListText));
        return true;
    }
    // A start equal to the count is valid and means the last entry.
    if (start > static_cast<long long>(count)) {
        showPlain(beyondListText(next_ + 1));
        next_ = 0;
    }

    if (timer_.running()) {
        timer_.stop();
        host_.setButtonCaption(translatedUtf8(kSlideshowStartCaption));
        return true;
    }

    long long seconds = 0;
    try {
        seconds = fieldTextToInt(host_.intervalFieldText());
    } catch (const PlatformError& e) {
        showPlatformError(e.what());
        return false;
    }
    if (seconds <= 0) {
        showPlain(zeroIntervalText());
        host_.setIntervalFieldText("1");
        seconds = 1;
    }
    // Computed in 64 bits and capped: from 2147484 seconds up, the milliseconds exceed INT_MAX.
    const long long ms = seconds * 1000;
    timer_.setIntervalMs(ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    timer_.start();
    // Only moves the selection; the first picture is applied by the first tick, one interval
    // later, from next_.
    host_.selectEntry(0);
    host_.setButtonCaption(translatedUtf8(kSlideshowStopCaption));
    return true;
}

void Slideshow::tick() {
    // A tick that arrives inside one of our boxes (their event loop keeps the timer going)
    // or after the slideshow was turned off is dropped.
    if (inTick_ || boxesOpen_ > 0 || !timer_.running()) return;
    inTick_ = true;
    // Clears the flag on every way out, also when something other than a PlatformError is thrown;
    // a flag left set would drop all later ticks.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inTick_};

    const std::size_t count = host_.entryCount();
    // Can run past the end: with five entries, next_ at 3 and the last two banned, it reaches 5
    // and this same tick ends the slideshow.
    while (next_ >= 0 && static_cast<unsigned long long>(next_) < count &&
           !host_.mayShowEntry(static_cast<std::size_t>(next_)))
        ++next_;
    if (next_ >= 0 && static_cast<unsigned long long>(next_) < count) {
        const auto index = static_cast<std::size_t>(next_);
        host_.selectEntry(index);
        // Advanced before applying, so an entry that fails is not tried again at the next tick,
        // and a position set while the error box is open is not changed afterwards.
        ++next_;
        try {
            host_.applyEntry(index);
        } catch (const PlatformError& e) {
            showPlatformError(e.what());
        }
        return;
    }
    // After the last entry: the click turns the slideshow off. If the click ended in a
    // platform error report, the rest of the tick is skipped as well.
    if (runClick()) next_ = 0;
}

void Slideshow::showPlain(const std::string& text) {
    // Must span the whole call: the box's event loop delivers ticks, and tick() drops them while
    // the count is above 0.
    Scope box(boxesOpen_);
    messenger_.plain(text);
}

void Slideshow::showPlatformError(const std::string& message) {
    Scope box(boxesOpen_);
    messenger_.platformError(message);
}

}  // namespace murivex
