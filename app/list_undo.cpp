// SPDX-License-Identifier: MIT
#include "app/list_undo.h"

#include "core/picture_list_model.h"

namespace murivex {

// Only insertions and resets are watched here, so clear and undo must hold editing_ true around
// their own model calls; otherwise a signal from those calls would wipe the records.
ListUndo::ListUndo(PictureListModel& model, QObject* parent) : QObject(parent), model_(model) {
    auto otherEdit = [this] {
        if (!editing_) forget();
    };
    connect(&model_, &QAbstractItemModel::rowsInserted, this, otherEdit);
    connect(&model_, &QAbstractItemModel::modelReset, this, otherEdit);
}

void ListUndo::forget() {
    if (edits_.empty()) return;
    edits_.clear();
    emit changed();
}

void ListUndo::push(Edit&& edit) {
    edits_.push_back(std::move(edit));
    // With kDepth at 10, the eleventh push drops the first record.
    if (edits_.size() > kDepth) edits_.pop_front();
    emit changed();
}

void ListUndo::deleteSelected() {
    const int i = model_.selection();
    if (i < 0) return;
    Edit edit;
    // The entry is copied before removeAt, because afterwards this row no longer holds it.
    edit.entry = model_.entry(static_cast<std::size_t>(i));
    edit.row = static_cast<std::size_t>(i);
    edit.selection = i;
    model_.removeAt(edit.row);
    push(std::move(edit));
}

void ListUndo::clear() {
    Edit edit;
    edit.cleared = true;
    edit.selection = model_.selection();
    editing_ = true;
    edit.list = model_.takeAll();
    editing_ = false;
    push(std::move(edit));
}

bool ListUndo::undo() {
    if (edits_.empty()) return false;
    Edit edit = std::move(edits_.back());
    // The record leaves the deque before the model changes, so the changed signal below already
    // reports the new canUndo().
    edits_.pop_back();
    editing_ = true;
    if (edit.cleared) {
        // Nothing can be added after a clear without forgetting it, so the list is empty
        // here and the cleared one goes back whole.
        model_.replace(std::move(edit.list));
    } else {
        model_.insertAt(edit.row, edit.entry);
    }
    editing_ = false;
    // The selection comes last, since the saved row exists again only once the entries are back.
    model_.setSelection(edit.selection);
    emit changed();
    return true;
}

}  // namespace murivex
