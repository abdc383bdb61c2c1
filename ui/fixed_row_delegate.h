// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>

namespace murivex {

// Draws a list's rows as the style draws them, every row exactly `rowHeight` pixels
// high whatever the font asks for.
class FixedRowDelegate : public QStyledItemDelegate {
  public:
    FixedRowDelegate(int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_);
    }

  private:
    int rowHeight_;
};

}  // namespace murivex
