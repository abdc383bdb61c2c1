// SPDX-License-Identifier: MIT
#pragma once

#include <QListView>

namespace murivex {

// The picture list box: single selection, 17-pixel rows, a selection change
// reported for every click on an entry and every keyboard move, Delete reported
// separately, and a one-character type-to-select without incremental search.
class PictureListView : public QListView {
    Q_OBJECT
  public:
    explicit PictureListView(QWidget* parent = nullptr);

    // Selects row (-1: none) without reporting it as the user's change.
    void selectRow(int row);

  signals:
    void userSelectionChanged(int row);
    void deletePressed();
    void doubleClickedEntry();

  public:
    void keyboardSearch(const QString& search) override;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    int currentRow() const;

    int lastPressRow_ = -1;
    quint64 lastPressTime_ = 0;
};

}  // namespace murivex
