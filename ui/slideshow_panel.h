// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/slideshow.h"

class QLineEdit;
class QToolButton;

namespace murivex {

class Messenger;
class PictureListModel;

// Drives the " Просмотр: " group box: its button, its two fields and the timer. It
// plays the picture list; what applies an entry is given by the program's wiring.
class SlideshowPanel : public QObject, public SlideshowHost {
    Q_OBJECT
  public:
    // Applies the entry at an index as the wallpaper; may throw PlatformError.
    using EntryApplier = std::function<void(std::size_t index)>;

    SlideshowPanel(PictureListModel& model, Messenger& messenger, QToolButton* button,
                   QLineEdit* interval, QLineEdit* start, QObject* parent = nullptr);

    void setEntryApplier(EntryApplier apply) { apply_ = std::move(apply); }
    // Whether an entry is shown or stepped over; every one is by default.
    using EntryFilter = std::function<bool(std::size_t index)>;
    void setEntryFilter(EntryFilter filter) { filter_ = std::move(filter); }
    // The list is built again: the next slide is the first one again.
    void rewind() { slideshow_->resetNextSlide(); }

    Slideshow& slideshow() { return *slideshow_; }
    QtSlideshowTimer& timer() { return timer_; }

    // SlideshowHost
    std::size_t entryCount() const override;
    void selectEntry(std::size_t index) override;
    void applyEntry(std::size_t index) override;
    bool mayShowEntry(std::size_t index) override { return !filter_ || filter_(index); }
    std::string startFieldText() const override;
    std::string intervalFieldText() const override;
    void setIntervalFieldText(const std::string& text) override;
    void setButtonCaption(const std::string& caption) override;
    void setButtonHint(const std::string& hint) override;

  protected:
    // The digit filter of both fields.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PictureListModel& model_;
    EntryApplier apply_;
    EntryFilter filter_;
    QToolButton* button_;
    QLineEdit* interval_;
    QLineEdit* start_;
    QtSlideshowTimer timer_;
    std::unique_ptr<Slideshow> slideshow_;
};

}  // namespace murivex
