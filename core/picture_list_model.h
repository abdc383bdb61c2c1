// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractListModel>
#include <string>
#include <string_view>

#include "core/picture_list.h"

namespace murivex {

class EntryMarks;

// The role that gives a row's mark (EntryMark as an int): what the view draws before it.
inline constexpr int kEntryMarkRole = Qt::UserRole + 1;

// The picture list with its one selection (-1 for none), as a list model for the
// window's view. Entries are shown decoded as UTF-8 (invalid bytes as U+FFFD); the
// bytes behind stay unchanged.
class PictureListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit PictureListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole and ToolTipRole: the entry; kEntryMarkRole: its mark (none without marks).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const PictureList& list() const { return list_; }
    std::size_t size() const { return list_.size(); }
    std::string entry(std::size_t i) const { return std::string(list_.at(i)); }

    int selection() const { return selection_; }
    // Selects row i; an index outside the list leaves nothing selected.
    void setSelection(long long i);
    // The selected entry's text, or nothing selected.
    bool selectedEntry(std::string* out) const;

    void append(std::string_view entry);
    // Appends every entry of `more` in one insertion.
    void appendAll(const PictureList& more);
    // See PictureList::reserve.
    void reserve(std::size_t bytes) { list_.reserve(bytes); }
    void removeAt(std::size_t i);
    // Puts entry at row i (at the end when i is past it); the selection stays on its entry.
    void insertAt(std::size_t i, std::string_view entry);
    void clear();
    // Empties the list and hands over what it held, moved, not copied; the selection goes.
    PictureList takeAll();
    // Replaces the whole list (a loaded list file); the selection goes.
    void replace(PictureList&& list);

    // The marks the rows are shown with (they outlive the model); null: none.
    void setMarks(const EntryMarks* marks) { marks_ = marks; }
    // The marks changed: every row's mark is asked for again (only the rows shown are).
    void marksChanged();

  signals:
    // Every change of the selection, by the user's view or by the program.
    void selectionChanged(int index);

  private:
    PictureList list_;
    int selection_ = -1;
    const EntryMarks* marks_ = nullptr;
};

}  // namespace murivex
