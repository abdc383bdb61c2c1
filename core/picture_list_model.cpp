// SPDX-License-Identifier: MIT
#include "core/picture_list_model.h"

#include <algorithm>

#include "core/marks.h"
#include "platform/system/qt_path.h"

namespace murivex {

// Presents a PictureList to Qt views and keeps one selected row beside it. Changes to the rows are
// bracketed by Qt's begin and end calls, which keep attached views in step. The selection is
// settled only after the end call, so whoever hears selectionChanged finds the list already
// changed. Marks are not stored here but looked up when a view asks for them.
PictureListModel::PictureListModel(QObject* parent) : QAbstractListModel(parent) {}

int PictureListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid()) return 0;
    return static_cast<int>(list_.size());
}

QVariant PictureListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= list_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        std::string_view e = list_.at(static_cast<std::size_t>(index.row()));
        return pathToQString(e);
    }
    if (role == kEntryMarkRole) {
        if (!marks_) return static_cast<int>(EntryMark::none);
        return static_cast<int>(marks_->markOf(list_.at(static_cast<std::size_t>(index.row()))));
    }
    return {};
}

void PictureListModel::marksChanged() {
    if (list_.empty()) return;
    emit dataChanged(index(0, 0), index(static_cast<int>(list_.size()) - 1, 0), {kEntryMarkRole});
}

void PictureListModel::setSelection(long long i) {
    // The range is checked in the wide type before narrowing to int.
    int next = (i >= 0 && static_cast<std::size_t>(i) < list_.size()) ? static_cast<int>(i) : -1;
    if (next == selection_) return;
    selection_ = next;
    emit selectionChanged(selection_);
}

bool PictureListModel::selectedEntry(std::string* out) const {
    if (selection_ < 0) return false;
    *out = entry(static_cast<std::size_t>(selection_));
    return true;
}

void PictureListModel::append(std::string_view entry) {
    int row = static_cast<int>(list_.size());
    beginInsertRows(QModelIndex(), row, row);
    list_.append(entry);
    endInsertRows();
}

void PictureListModel::appendAll(const PictureList& more) {
    if (more.empty()) return;
    const int first = static_cast<int>(list_.size());
    // Qt takes the last row inclusively: 3 entries added to 10 rows are rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
    for (std::size_t i = 0; i < more.size(); ++i) list_.append(more.at(i));
    endInsertRows();
}

void PictureListModel::removeAt(std::size_t i) {
    if (i >= list_.size()) return;
    int row = static_cast<int>(i);
    int sel = selection_;
    beginRemoveRows(QModelIndex(), row, row);
    list_.removeAt(i);
    endRemoveRows();
    // Rows behind the removed one move up: with row 5 selected, removing row 2 selects row 4.
    if (sel == row)
        setSelection(-1);
    else if (sel > row)
        setSelection(sel - 1);
}

void PictureListModel::insertAt(std::size_t i, std::string_view entry) {
    const int row = static_cast<int>(std::min(i, list_.size()));
    const int sel = selection_;
    beginInsertRows(QModelIndex(), row, row);
    list_.insertAt(static_cast<std::size_t>(row), entry);
    endInsertRows();
    // An insertion at the selected row pushes that entry down, so equality counts too; -1 is below
    // every row and stays.
    if (sel >= row) setSelection(sel + 1);
}

PictureList PictureListModel::takeAll() {
    beginResetModel();
    PictureList taken = std::move(list_);
    // Moving copies the plain garbage count without zeroing it, so a fresh list takes its place.
    list_ = PictureList();
    endResetModel();
    setSelection(-1);
    return taken;
}

void PictureListModel::clear() {
    beginResetModel();
    list_.clear();
    endResetModel();
    setSelection(-1);
}

void PictureListModel::replace(PictureList&& list) {
    beginResetModel();
    list_ = std::move(list);
    endResetModel();
    // Set directly, because setSelection would stay silent if nothing was selected before; here
    // the signal goes out with each replaced list.
    selection_ = -1;
    emit selectionChanged(-1);
}

}  // namespace murivex
