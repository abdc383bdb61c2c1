// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QModelIndex>
#include <optional>
#include <string>

class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace murivex {

struct FolderDialogTexts {
    QString caption;
    QString prompt;
    QString treeLabel;
    QString ok;
    QString cancel;
    // "+ дир": "Добавить папку", "Добавить папку:", "Дерево:", "Ok", "Отмена".
    static FolderDialogTexts mainWindow();
    // Monitored folders: "Добавить папку", "Путь", "Папки", "Ok", "Не надо!".
    static FolderDialogTexts monitoredFolders();
};

// The folder-selection dialog: a prompt over the chosen path, a tree of folders
// (hidden ones left out, sorted by name), Ok and cancel. Fixed in size; it opens
// with the tree focused and its starting folder selected and in view.
class FolderDialog : public QDialog {
    Q_OBJECT
  public:
    FolderDialog(const FolderDialogTexts& texts, QWidget* parent = nullptr);
    // Opens at `folder`, or at its deepest existing ancestor; empty selects nothing.
    void setStartFolder(const std::string& folder);
    // The selected folder without a trailing separator ("/" for the root).
    std::string selectedFolder() const;

    QTreeView* tree() const { return tree_; }
    QLineEdit* pathLine() const { return path_; }
    // Puts the whole dialog, frame included, in the middle of the screen.
    void centreOnScreen();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The tree's folders load in the background and push rows down as they come:
    // the starting folder is kept in view until the user takes over.
    void keepStartInView();
    QModelIndex selectedIndex() const;

    QFileSystemModel* model_;
    QTreeView* tree_;
    QLineEdit* path_;
    bool followStart_ = false;
};

std::optional<std::string> runFolderDialog(QWidget* parent, const FolderDialogTexts& texts,
                                           const std::string& startFolder);

}  // namespace murivex
