// SPDX-License-Identifier: MIT
#include "ui/slideshow_panel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "core/language.h"
#include "core/picture_list_model.h"

namespace murivex {

// Joins a Slideshow to the widgets and the picture list: clicks, interval edits and timer ticks go
// in, and the Slideshow answers through the host methods below. Those methods hold no playing
// state; they read or write the model, the button and the fields. Applying an entry is left to a
// callback that is set separately.
SlideshowPanel::SlideshowPanel(PictureListModel& model, Messenger& messenger, QToolButton* button,
                               QLineEdit* interval, QLineEdit* start, QObject* parent)
    : QObject(parent), model_(model), button_(button), interval_(interval), start_(start) {
    // The timer is declared before slideshow_ in the class, so it outlives the Slideshow that
    // refers to it.
    slideshow_ = std::make_unique<Slideshow>(*this, messenger, timer_);
    timer_.setTickHandler([this] { slideshow_->tick(); });
    button_->setText(translated(kSlideshowStartCaption));
    button_->setToolTip(translated(kSlideshowInitialHint));
    // Filled before textChanged is connected, so the initial text does not call intervalChanged.
    interval_->setText(QString::fromUtf8(kSlideshowInitialIntervalText));
    start_->setText(QString::fromUtf8(kSlideshowInitialStartText));
    connect(button_, &QToolButton::clicked, this, [this] { slideshow_->click(); });
    connect(interval_, &QLineEdit::textChanged, this, [this] { slideshow_->intervalChanged(); });
    interval_->installEventFilter(this);
    start_->installEventFilter(this);
}

std::size_t SlideshowPanel::entryCount() const {
    return model_.size();
}

void SlideshowPanel::selectEntry(std::size_t index) {
    // The program's selection: applies nothing and leaves the buttons and the counter alone.
    model_.setSelection(static_cast<long long>(index));
}

void SlideshowPanel::applyEntry(std::size_t index) {
    // Without an applier this does nothing; an exception from one passes on to the caller.
    if (apply_) apply_(index);
}

std::string SlideshowPanel::startFieldText() const {
    return start_->text().toStdString();
}
std::string SlideshowPanel::intervalFieldText() const {
    return interval_->text().toStdString();
}

void SlideshowPanel::setIntervalFieldText(const std::string& text) {
    // The signal arrives before setText returns, so intervalChanged runs inside this call, but not
    // when the text is unchanged.
    interval_->setText(QString::fromStdString(text));  // textChanged updates the hint
}

void SlideshowPanel::setButtonCaption(const std::string& caption) {
    button_->setText(QString::fromStdString(caption));
}

void SlideshowPanel::setButtonHint(const std::string& hint) {
    button_->setToolTip(QString::fromStdString(hint));
}

bool SlideshowPanel::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == interval_ || watched == start_) && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows, pass unchecked. Backspace and Enter do carry a
        // control character, so slideshowFieldAccepts decides on them too.
        if (!text.isEmpty()) {
            const char32_t typed = text.toUcs4().value(0);
            if (!slideshowFieldAccepts(typed)) return true;  // the field never sees it
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace murivex
