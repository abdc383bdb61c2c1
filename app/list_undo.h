// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstddef>
#include <deque>
#include <string>

#include "core/picture_list.h"

namespace murivex {

class PictureListModel;

// The last few deletes and clears of the picture list, so each can be taken back, the
// latest first. A delete keeps its one entry and row; a clear keeps the whole list it
// emptied, moved out of the model, so taking a million entries back costs no copy and
// the clear frees nothing until its record goes. Each record keeps the selection as it
// was before the edit.
//
// Rows are only right while the list changes by these edits alone: so any other change of
// the model (entries added by a command or a scan, a refresh, a reload) forgets every
// record. Adding is not undone.
class ListUndo : public QObject {
    Q_OBJECT
  public:
    explicit ListUndo(PictureListModel& model, QObject* parent = nullptr);

    // Records beyond this many drop off, the oldest first (and with them the memory a
    // cleared list held).
    static constexpr std::size_t kDepth = 10;

    // Removes the selected entry from the model and records it; nothing is recorded when
    // nothing is selected.
    void deleteSelected();
    // Empties the model and keeps what it held.
    void clear();
    // Puts the latest record back: its entries at their rows and the selection as it was.
    // False when there is none.
    bool undo();
    bool canUndo() const { return !edits_.empty(); }
    void forget();

  signals:
    // canUndo() may have changed.
    void changed();

  private:
    struct Edit {
        bool cleared = false;
        PictureList list;   // a clear: the whole list
        std::string entry;  // a delete: the entry and its row
        std::size_t row = 0;
        int selection = -1;  // before the edit
    };
    void push(Edit&& edit);

    PictureListModel& model_;
    std::deque<Edit> edits_;
    bool editing_ = false;  // the model's signals come from this class's own edit
};

}  // namespace murivex
