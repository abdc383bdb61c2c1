// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QListWidget;
class QPushButton;
class QToolButton;

namespace murivex {

class Messenger;
class Settings;

// The monitored-folders dialog: the folder list with its switches ("monitor the
// folders", "include subfolders" and "every picture format"). It reads them from the settings file
// once, when created, and writes them back only when confirmed with "Ok"; closed any other way it
// keeps the edits for the next showing and writes nothing.
class MonitoredFoldersDialog : public QDialog {
    Q_OBJECT
  public:
    // Given the folder last chosen in it during this run (empty the first time),
    // returns the folder the user picked, or nothing when cancelled.
    using FolderChooser = std::function<std::optional<std::string>(const std::string& lastFolder)>;

    MonitoredFoldersDialog(Settings& settings, Messenger& messenger, QWidget* parent = nullptr);

    // Replaces the folder-selection dialog (tests).
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    // The folders as listed now, in order.
    std::vector<std::string> folders() const;

    QCheckBox* monitorBox() const { return monitorBox_; }
    QCheckBox* recursiveBox() const { return recursiveBox_; }
    QCheckBox* allFormatsBox() const { return allFormatsBox_; }
    QListWidget* folderList() const { return list_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void load();
    void addFolder();     // "добавить"
    void editFolder();    // "изменить"
    void removeFolder();  // "удалить"
    void deleteByKey();   // Delete in the list: remove, then select a neighbour
    void confirm();       // "Ok": store and close
    void dropEmptyEntries();
    void store();
    int selectedRow() const;
    void selectRow(int row);
    QToolButton* addButton(const char* name, int x, const QString& text);

    Settings& settings_;
    Messenger& messenger_;
    FolderChooser chooser_;
    std::string lastChosenFolder_;
    bool centred_ = false;

    QFrame* frame_ = nullptr;
    QCheckBox* monitorBox_ = nullptr;
    QCheckBox* recursiveBox_ = nullptr;
    QCheckBox* allFormatsBox_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* okButton_ = nullptr;
};

}  // namespace murivex
