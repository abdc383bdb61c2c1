// SPDX-License-Identifier: MIT
#include "app/list_file_keeper.h"

#include "core/language.h"

#include <QLoggingCategory>

#include "core/messenger.h"
#include "core/picture_list_model.h"
#include "platform/system/error.h"

namespace murivex {

namespace {
Q_LOGGING_CATEGORY(listLog, "murivex.list", QtInfoMsg)
}  // namespace

// Appending, removing and resetting rows all raise the same flag, whoever causes them. Putting a
// freshly read list into the model can raise it as well, so loaded() has to be called after the
// model is filled, not before.
ListFileKeeper::ListFileKeeper(AppEnvironment env, PictureListModel& model, QObject* parent)
    : QObject(parent), env_(std::move(env)), model_(model) {
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] { listChanged_ = true; });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { listChanged_ = true; });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { listChanged_ = true; });
}

void ListFileKeeper::loaded(const ListFileState& state) {
    known_ = state;
    listChanged_ = false;
}

const ListFileState& ListFileKeeper::builtFromFolders() {
    known_ = listFileStamp(env_.listFilePath());
    listChanged_ = true;
    return *known_;
}

void ListFileKeeper::keepUnsaved(const std::string& path, const char* why) {
    const PictureList& list = model_.list();
    if (env_.stateFolder.empty() || list.size() == 0 || listFileReadsAs(path, list)) return;
    const std::string copy = keepUnsavedList(env_.stateFolder, list);
    if (!copy.empty())
        qCWarning(listLog,
                  "the list in the window (%zu entries) is not saved to %s (%s): it is kept in %s",
                  list.size(), path.c_str(), why, copy.c_str());
}

bool ListFileKeeper::write(bool atShutdown) {
    const std::string path = env_.listFilePath();
    const PictureList& list = model_.list();
    // The file holds what the user never removed from the window's list (it was made by
    // hand before the list came from the folders, it was edited on disk, a NUL hid part
    // of it): a copy goes to the state folder before it is replaced.
    if (!env_.stateFolder.empty() && !listFileIsAsKnown(path, known_) &&
        listFileHoldsMoreThan(path, list)) {
        const std::string copy = keepListFileCopy(env_.stateFolder, path);
        if (!copy.empty())
            qCInfo(listLog,
                   "%s holds entries the list about to replace it lacks: the old file is kept "
                   "as %s",
                   path.c_str(), copy.c_str());
    }
    ListFileState written;
    try {
        saveListFile(path, list, &written);
    } catch (const PlatformError&) {
        if (atShutdown) keepUnsaved(path, "the file cannot be written");
        throw;
    }
    loaded(written);
    return true;
}

bool ListFileKeeper::save(bool atShutdown) {
    const std::string path = env_.listFilePath();
    if (atShutdown && listFileIsReadOnly(path)) {
        keepUnsaved(path, "the file is read-only, and the save at exit leaves it as it is");
        return false;
    }
    // Why a file is kept: the part of it after a NUL, never read, or another program's edit.
    const char* what = known_ && known_->nulOffset
                           ? "held bytes after a NUL when it was read, which the list never took,"
                           : "changed on disk";
    switch (chooseListFileSave(path, known_, listChanged_)) {
        case ListFileSave::Write:
            return write(atShutdown);
        case ListFileSave::KeepFile:
            qCInfo(listLog,
                   "%s %s and the list in the window did not change: the file is kept as it is",
                   path.c_str(), what);
            return false;
        case ListFileSave::Ask:
            // An unattended run asks nothing: the file another program wrote stays.
            if (!env_.unattended &&
                env_.messenger->confirm(translatedUtf8(kListFileChangedQuestion)))
                return write(atShutdown);
            qCInfo(listLog,
                   "%s %s and the list in the window changed: the file is kept, the window's list "
                   "is not saved",
                   path.c_str(), what);
            return false;
    }
    return false;
}

}  // namespace murivex
