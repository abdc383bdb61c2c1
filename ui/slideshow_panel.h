#pragma once

#include <QObject>
#include <memory>

#include "core/slideshow.h"

class QLineEdit;
class QToolButton;

namespace murivex {

class Commands;

// Drives the " Просмотр: " group box: its button, its two fields and the timer.
class SlideshowPanel : public QObject, public SlideshowHost {
    Q_OBJECT
  public:
    SlideshowPanel(Commands& commands, QToolButton* button, QLineEdit* interval, QLineEdit* start,
                   QObject* parent = nullptr);

    Slideshow& slideshow() { return *slideshow_; }
    QtSlideshowTimer& timer() { return timer_; }

    // SlideshowHost
    std::size_t entryCount() const override;
    void selectEntry(std::size_t index) override;
    void applyEntry(std::size_t index) override;
    std::string startFieldText() const override;
    std::string intervalFieldText() const override;
    void setIntervalFieldText(const std::string& text) override;
    void setButtonCaption(const std::string& caption) override;
    void setButtonHint(const std::string& hint) override;

  protected:
    // The digit filter of both fields.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Commands& commands_;
    QToolButton* button_;
    QLineEdit* interval_;
    QLineEdit* start_;
    QtSlideshowTimer timer_;
    std::unique_ptr<Slideshow> slideshow_;
};

}  // namespace murivex
