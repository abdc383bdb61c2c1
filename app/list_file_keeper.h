// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <QObject>
#include <optional>

#include "app/environment.h"
#include "core/list_file.h"

namespace murivex {

class PictureListModel;

// Every save of the window's list into the list file goes through here, so that a list
// the user edited elsewhere (in the text editor "Открыть Блокнотом" opened) is never
// overwritten without a word. It remembers the file as the program last read or wrote
// it (or, for a list built from the monitored folders, as it was at start-up) and
// whether the window's list changed since, and saves by chooseListFileSave: the file
// changed alone is kept, both changed asks which to keep (and so does a file holding
// bytes after a NUL, which its reading never took).
//
// Nothing is lost on the way: a save that would drop entries the user never removed
// (a list built from the monitored folders over a list made by hand, a file edited on
// disk, the part after a NUL) first copies the old file into the state folder, and a
// list the save at exit cannot write (a read-only file, a folder that cannot be written)
// is kept there too (keepListFileCopy, keepUnsavedList), each logged with where it went.
class ListFileKeeper : public QObject {
    Q_OBJECT
  public:
    ListFileKeeper(AppEnvironment env, PictureListModel& model, QObject* parent = nullptr);

    // The window's list is now what the file held (`state`: as loadListFile gave it).
    void loaded(const ListFileState& state);
    // The window's list was built from the monitored folders: the file is remembered as
    // it is now, and the list counts as changed.
    // Returns the list file as it is now (what the folders gave last time, most likely).
    const ListFileState& builtFromFolders();

    // Saves the window's list unless the rule keeps the file; true when it was written.
    // At shutdown a read-only file is kept without a word, as always; otherwise a file
    // that cannot be written throws PlatformError "Cannot create file <path>". At
    // shutdown the window's list is then kept in the state folder (when it differs).
    bool save(bool atShutdown);

  private:
    bool write(bool atShutdown);
    // Keeps the window's list in the state folder when the save at exit cannot write it
    // (`why`), unless the file reads as it already or it is empty.
    void keepUnsaved(const std::string& path, const char* why);

    AppEnvironment env_;
    PictureListModel& model_;
    std::optional<ListFileState> known_;
    bool listChanged_ = false;
};

// The question when both the window's list and the file changed: Yes writes the list.
inline constexpr const char* kListFileChangedQuestion = QT_TRANSLATE_NOOP(
    "murivex", "Файл списка изменён другой программой. Сохранить список из окна поверх него?");

}  // namespace murivex
