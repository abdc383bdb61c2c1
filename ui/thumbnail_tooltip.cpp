// SPDX-License-Identifier: MIT
#include "ui/thumbnail_tooltip.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

#include "app/thumbnail_worker.h"
#include "platform/system/qt_path.h"

namespace murivex {

namespace {

// The tip's corner sits this far below and right of the pointer, as Qt's own tooltips do.
constexpr QPoint kOffset{2, 16};

}  // namespace

ThumbnailTooltip::ThumbnailTooltip(QAbstractItemView& view, ThumbnailWorker& worker,
                                   std::function<std::string(int row)> entryAt,
                                   std::function<bool()> enabled)
    : QObject(&view),
      view_(view),
      viewport_(view.viewport()),
      entryAt_(std::move(entryAt)),
      enabled_(std::move(enabled)) {
    tip_ = new QLabel(nullptr, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
    tip_->setObjectName(QStringLiteral("ThumbnailTip"));
    tip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip_->setMargin(1);
    tip_->setFrameShape(QFrame::Box);
    view_.viewport()->setMouseTracking(true);
    view_.viewport()->installEventFilter(this);
    connect(&worker, &ThumbnailWorker::finished, this, &ThumbnailTooltip::ready);
    // A changed list may have put another entry under the pointer: the tip goes.
    if (QAbstractItemModel* model = view_.model()) {
        auto forget = [this] {
            wantedRow_ = -1;
            hideTip();
        };
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    }
    requester_ = [&worker](const std::string& path) { worker.request(path); };
}

ThumbnailTooltip::~ThumbnailTooltip() {
    delete tip_;
}

int ThumbnailTooltip::rowAt(const QPoint& viewportPos) const {
    const QModelIndex index = view_.indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void ThumbnailTooltip::hideTip() {
    tip_->hide();
    shownRow_ = -1;
}

bool ThumbnailTooltip::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport kept at the start: while the view is being destroyed its
    // viewport still sends events, and the view can no longer be asked for it.
    if (watched != viewport_) return false;
    switch (event->type()) {
        case QEvent::ToolTip: {
            if (!enabled_()) return false;
            auto* help = static_cast<QHelpEvent*>(event);
            pointer_ = help->pos();
            pointerInside_ = true;
            const int row = rowAt(help->pos());
            if (row < 0) {
                hideTip();
                wantedRow_ = -1;
                return true;
            }
            if (row == shownRow_ && tip_->isVisible()) return true;
            wantedRow_ = row;
            wantedPath_ = entryAt_(row);
            requester_(wantedPath_);
            return true;
        }
        case QEvent::MouseMove: {
            pointer_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            pointerInside_ = true;
            const int row = rowAt(pointer_);
            if (row != shownRow_) hideTip();
            if (row != wantedRow_) wantedRow_ = -1;
            break;
        }
        case QEvent::Leave:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            pointerInside_ = false;
            wantedRow_ = -1;
            hideTip();
            break;
        default:
            break;
    }
    return false;
}

void ThumbnailTooltip::ready(const std::string& path, const std::optional<QImage>& thumbnail) {
    // Shown only for the row asked for last, with the pointer still on it and the entry
    // there unchanged (the list may have changed meanwhile).
    if (wantedRow_ < 0 || path != wantedPath_ || !pointerInside_) return;
    if (rowAt(pointer_) != wantedRow_ || entryAt_(wantedRow_) != path) return;
    const QPoint global = view_.viewport()->mapToGlobal(pointer_);
    if (!thumbnail) {
        // Gone as soon as the pointer leaves the row.
        const QRect row = view_.visualRect(view_.model()->index(wantedRow_, 0));
        QToolTip::showText(global, pathToQString(path), view_.viewport(), row);
        return;
    }
    QToolTip::hideText();
    tip_->setPixmap(QPixmap::fromImage(*thumbnail));
    tip_->adjustSize();
    // Kept on the pointer's screen: flipped above or left of the pointer near an edge.
    QPoint at = global + kOffset;
    if (const QScreen* screen = QGuiApplication::screenAt(global)) {
        const QRect area = screen->geometry();
        if (at.x() + tip_->width() > area.right())
            at.setX(global.x() - tip_->width() - kOffset.x());
        if (at.y() + tip_->height() > area.bottom()) at.setY(global.y() - tip_->height() - 4);
        at.setX(std::max(at.x(), area.left()));
        at.setY(std::max(at.y(), area.top()));
    }
    tip_->move(at);
    tip_->show();
    shownRow_ = wantedRow_;
}

}  // namespace murivex
