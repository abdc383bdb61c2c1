// SPDX-License-Identifier: MIT
#include "ui/picture_list_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/marks.h"
#include "core/picture_list_model.h"
#include "ui/fixed_row_delegate.h"

namespace murivex {

namespace {

// Turns clicks and keys into one report of the row the user chose, kept apart from selections made
// by code. A click reports even when its row is already selected; a key reports only if the
// selected row differs once QListView has handled it. Type-to-select runs inside that key
// handling, so keyboardSearch just moves the selection and keyPressEvent reports the result.
constexpr int kRowHeight = 17;

// The rows with their marks: a star before a favourite, a crossed circle before a banned
// entry, whose text is greyed. The model's text (the entry) stays as it is; a row without
// a mark is drawn exactly as before.
class MarkedRowDelegate : public FixedRowDelegate {
  public:
    using FixedRowDelegate::FixedRowDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        FixedRowDelegate::initStyleOption(option, index);
        const auto mark = static_cast<EntryMark>(index.data(kEntryMarkRole).toInt());
        if (mark == EntryMark::favourite) {
            option->text = QStringLiteral("\u2605 ") + option->text;
        } else if (mark == EntryMark::banned) {
            option->text = QStringLiteral("\u2298 ") + option->text;
            // Halfway from the list's text colour to its background: legible, and plainly
            // not one of the rows that come.
            const QColor text = option->palette.color(QPalette::Text);
            const QColor base = option->palette.color(QPalette::Base);
            option->palette.setColor(QPalette::Text, QColor((text.red() + base.red()) / 2,
                                                            (text.green() + base.green()) / 2,
                                                            (text.blue() + base.blue()) / 2));
        }
    }
};

}  // namespace

PictureListView::PictureListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new MarkedRowDelegate(kRowHeight, this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setLayoutMode(QListView::SinglePass);
    setTextElideMode(Qt::ElideNone);
}

int PictureListView::currentRow() const {
    // Qt can keep a current index with nothing selected, so the index counts only while a
    // selection exists.
    return selectionModel() && selectionModel()->hasSelection() ? currentIndex().row() : -1;
}

void PictureListView::selectRow(int row) {
    if (!model() || !selectionModel()) return;
    // Silences this view's own signals only; the selection model still emits, which keeps the
    // display in step.
    QSignalBlocker block(this);
    if (row < 0 || row >= model()->rowCount()) {
        selectionModel()->clear();
        return;
    }
    QModelIndex idx = model()->index(row, 0);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(idx);
}

void PictureListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();  // a right click opens the menu and leaves the selection alone
        return;
    }
    QModelIndex idx = indexAt(event->position().toPoint());
    // The base class runs first and may deselect on a Ctrl+click; the selection made below then
    // puts the row back before it is reported.
    QListView::mousePressEvent(event);
    // The second press of a double click belongs to the double click, which applies
    // by itself: a double click applies the entry twice, not three times.
    const bool secondOfDouble = idx.isValid() && idx.row() == lastPressRow_ &&
                                event->timestamp() - lastPressTime_ <
                                    static_cast<quint64>(QApplication::doubleClickInterval());
    lastPressRow_ = idx.isValid() ? idx.row() : -1;
    // Zero ends the pair. With a 400 ms interval, presses on one row at 5000, 5200 and 5300 give
    // report, no report, report: the third is compared with 0, not with 5200.
    lastPressTime_ = secondOfDouble ? 0 : event->timestamp();
    if (idx.isValid() && !secondOfDouble) {
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
        emit userSelectionChanged(idx.row());
    }
}

void PictureListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit doubleClickedEntry();
    event->accept();
}

void PictureListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        emit deletePressed();
        event->accept();
        return;
    }
    int before = currentRow();
    // With nothing selected, a move starts from outside the list (Down selects the first
    // entry), not from the row Qt keeps current for its focus frame.
    if (before < 0) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QListView::keyPressEvent(event);
    int after = currentRow();
    if (after != before && after >= 0) emit userSelectionChanged(after);
}

void PictureListView::focusInEvent(QFocusEvent* event) {
    // The base handler may make the first row current when none is, so the reset has to come after
    // it.
    QListView::focusInEvent(event);
    if (selectionModel() && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void PictureListView::keyboardSearch(const QString& search) {
    if (search.isEmpty() || !model()) return;
    const QString ch = search.right(1);
    const int rows = model()->rowCount();
    if (rows == 0) return;
    int start = currentRow();
    // Starts after the selected row and wraps, trying that row last: with 4 rows and row 2
    // selected the order is 3, 0, 1, 2. With no selection, start is -1 and the search begins at
    // row 0.
    for (int step = 1; step <= rows; ++step) {
        int row = (start + step) % rows;
        if (row < 0) row += rows;
        QString text = model()->index(row, 0).data().toString();
        if (text.startsWith(ch, Qt::CaseInsensitive)) {
            selectionModel()->setCurrentIndex(model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect);
            scrollTo(model()->index(row, 0));
            return;
        }
    }
}

}  // namespace murivex
