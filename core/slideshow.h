// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <string>

#include "core/messenger.h"

namespace murivex {

// Captions, hint and initial field texts of the " Просмотр: " group box (the texts go
// through translated()).
inline constexpr const char* kSlideshowStartCaption = QT_TRANSLATE_NOOP("murivex", "начать");
inline constexpr const char* kSlideshowStopCaption = QT_TRANSLATE_NOOP("murivex", "остановить");
inline constexpr const char* kSlideshowInitialHint =
    QT_TRANSLATE_NOOP("murivex", "начать просмотр картинок");
inline constexpr const char* kSlideshowInitialIntervalText = "5";
inline constexpr const char* kSlideshowInitialStartText = "1";
inline constexpr int kSlideshowInitialIntervalMs = 5000;

// What the slideshow needs from the program.
class SlideshowHost {
  public:
    virtual ~SlideshowHost() = default;
    virtual std::size_t entryCount() const = 0;
    // A selection by the program: applies nothing and leaves the counter label alone.
    virtual void selectEntry(std::size_t index) = 0;
    // Applies the entry as the wallpaper; may throw PlatformError.
    virtual void applyEntry(std::size_t index) = 0;
    // Whether the slideshow shows the entry or steps over it (one the user banned).
    virtual bool mayShowEntry(std::size_t index) {
        (void)index;
        return true;
    }
    // Texts of the start field (Edit_PreviewStartN) and the interval field
    // (Edit_PreviewInterval).
    virtual std::string startFieldText() const = 0;
    virtual std::string intervalFieldText() const = 0;
    // The view reports the change like any other text change (Slideshow::intervalChanged()).
    virtual void setIntervalFieldText(const std::string& text) = 0;
    // Caption and hint of the start/stop button (SpeedButton_Preview).
    virtual void setButtonCaption(const std::string& caption) = 0;
    virtual void setButtonHint(const std::string& hint) = 0;
};

// The slideshow's timer (Timer_Preview). Running means the slideshow is on.
// Changing the interval or switching on or off restarts the countdown; setting either to
// the value it already has changes nothing. An interval of 0 gives no ticks, even when on.
class SlideshowTimer {
  public:
    virtual ~SlideshowTimer() = default;
    virtual void setIntervalMs(int ms) = 0;
    virtual int intervalMs() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// The real timer: a repeating QTimer on the calling thread that runs the tick handler
// (normally Slideshow::tick) on every timeout. Initially off, interval 5000 ms.
class QtSlideshowTimer : public QObject, public SlideshowTimer {
    Q_OBJECT
  public:
    explicit QtSlideshowTimer(std::function<void()> onTick = {}, QObject* parent = nullptr);
    void setTickHandler(std::function<void()> onTick);

    void setIntervalMs(int ms) override;
    int intervalMs() const override { return interval_; }
    void start() override;
    void stop() override;
    bool running() const override { return on_; }

  private:
    void sync();

    QTimer timer_;
    std::function<void()> onTick_;
    int interval_ = kSlideshowInitialIntervalMs;
    bool on_ = false;
};

// The slideshow of the command panel: plays the list on the desktop, one entry per tick,
// from the start field's position, and stops after the last entry. An entry the host says
// not to show is stepped over within the same tick.
//
// Message boxes are modal and the timer fires inside them. While a box opened by the
// slideshow is showing (and while a tick runs at all), further ticks are dropped, so boxes
// never pile up and a slideshow that a box's click has stopped never starts again by itself.
class Slideshow {
  public:
    Slideshow(SlideshowHost& host, Messenger& messenger, SlideshowTimer& timer);

    // The start/stop button (also run by the tick after the last entry). A field that does
    // not convert ends the click with a platform error report: nothing starts or stops.
    void click();
    // The timer's event.
    void tick();
    // The interval field's change event: updates the button's hint.
    void intervalChanged();
    // Start-up and every refresh: the next slide is index 1 again.
    void resetNextSlide();

    bool running() const;
    long long nextSlide() const { return next_; }

    // The tray's pause: the timer stops and the next slide is kept; resume() goes on from
    // it at the same interval. A resume with nothing paused is a click (the slideshow
    // starts as its button starts it); a click after a pause starts from the start field.
    void pause();
    void resume();
    bool paused() const { return paused_; }

  private:
    // Returns false when the click ended in a platform error report.
    bool runClick();
    void showPlain(const std::string& text);
    void showPlatformError(const std::string& message);

    SlideshowHost& host_;
    Messenger& messenger_;
    SlideshowTimer& timer_;
    long long next_ = 1;
    int boxesOpen_ = 0;
    bool inTick_ = false;
    bool paused_ = false;
};

// The number fields' conversion of text to a whole number: optional leading blanks, then
// either an optional sign and decimal digits, or a hexadecimal number written "$1F", "x1F"
// or "0x1F" (up to 32 bits, read as two's complement); nothing may follow. Anything else,
// the empty text included, throws PlatformError "'<text>' is not a valid integer value".
int fieldTextToInt(const std::string& text);

// The digit filter of both fields: true when a typed character may reach the field
// (the digits 0 to 9 and Backspace, code 8); everything else, control characters included,
// is swallowed.
bool slideshowFieldAccepts(char32_t typed);

}  // namespace murivex
