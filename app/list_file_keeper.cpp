// SPDX-License-Identifier: MIT
#include "app/list_file_keeper.h"

#include "core/language.h"

#include <QLoggingCategory>

#include "core/messenger.h"
#include "core/picture_list_model.h"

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
    mirrorsFolders_ = false;
}

// The stamp is to be taken before the folders are scanned, so a write to the file during a long
// scan still shows as a change. The returned reference points into known_ and shows new values
// after the next load or save.
const ListFileState& ListFileKeeper::builtFromFolders() {
    known_ = listFileStamp(env_.listFilePath());
    listChanged_ = true;
    mirrorsFolders_ = true;
    return *known_;
}

// When saveListFile throws, known_ and listChanged_ stay as they were, so the next save still sees
// unsaved changes.
bool ListFileKeeper::write() {
    ListFileState written;
    // Copied because loaded() clears the member; it is put back afterwards so that later saves of
    // a folder-built list still pass KeepIdentical::yes.
    const bool mirrorsFolders = mirrorsFolders_;
    saveListFile(env_.listFilePath(), model_.list(), &written,
                 mirrorsFolders ? KeepIdentical::yes : KeepIdentical::no);
    loaded(written);
    mirrorsFolders_ = mirrorsFolders;
    return true;
}

bool ListFileKeeper::save(bool atShutdown) {
    const std::string path = env_.listFilePath();
    // Tested before the choice below, so that closing with a read-only file never brings up the
    // question.
    if (atShutdown && listFileIsReadOnly(path)) return false;
    switch (chooseListFileSave(path, known_, listChanged_)) {
        case ListFileSave::Write:
            return write();
        case ListFileSave::KeepFile:
            qCInfo(listLog,
                   "%s changed on disk and the list in the window did not: the file is "
                   "kept as it is",
                   path.c_str());
            return false;
        case ListFileSave::Ask:
            // An unattended run asks nothing: the file another program wrote stays.
            if (!env_.unattended &&
                env_.messenger->confirm(translatedUtf8(kListFileChangedQuestion)))
                return write();
            qCInfo(listLog,
                   "%s changed on disk and so did the list in the window: the file is "
                   "kept, the window's list is not saved",
                   path.c_str());
            return false;
    }
    return false;
}

}  // namespace murivex
