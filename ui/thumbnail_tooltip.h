// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QAbstractItemView;
class QWidget;
class QImage;
class QLabel;

namespace murivex {

class ThumbnailWorker;

// Shows a picture's thumbnail as the tooltip of its row in the list: the view's tooltip
// request (the pointer resting on a row) asks the worker for it, and it shows once it is
// ready if the pointer is still on that row. A picture without a thumbnail gets its
// path as a plain tooltip. Nothing here reads a file: the rows stay as fast as ever.
class ThumbnailTooltip : public QObject {
    Q_OBJECT
  public:
    // `entryAt` gives the entry of a row as stored; while `enabled` answers false the view
    // keeps its plain behaviour (no tooltip).
    ThumbnailTooltip(QAbstractItemView& view, ThumbnailWorker& worker,
                     std::function<std::string(int row)> entryAt, std::function<bool()> enabled);
    ~ThumbnailTooltip() override;

    // The window showing the thumbnail (hidden when none is shown).
    QLabel* tipWindow() const { return tip_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ready(const std::string& path, const std::optional<QImage>& thumbnail);
    void hideTip();
    int rowAt(const QPoint& viewportPos) const;

    QAbstractItemView& view_;
    QWidget* viewport_;
    std::function<std::string(int row)> entryAt_;
    std::function<bool()> enabled_;
    std::function<void(const std::string&)> requester_;
    QLabel* tip_ = nullptr;  // a tooltip window of its own, made once

    int wantedRow_ = -1;  // the row whose thumbnail was asked for last, -1: none
    std::string wantedPath_;
    int shownRow_ = -1;
    bool pointerInside_ = false;
    QPoint pointer_;  // the pointer in viewport coordinates, last seen
};

}  // namespace murivex
