// SPDX-License-Identifier: MIT
#include "ui/folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/language.h"
#include "platform/system/qt_path.h"
#include "ui/placement.h"

namespace murivex {

// Builds the folder-selection dialog and runs it modally. runFolderDialog() constructs it, selects
// the starting folder, centres it and returns the choice. The tree's selection is the single
// source of the result: the path line mirrors it and selectedFolder() reads it back. The file
// system model fills in asynchronously, so followStart_ keeps the starting folder in view until
// the first key, click or wheel turn.
FolderDialogTexts FolderDialogTexts::mainWindow() {
    return {translated(QT_TRANSLATE_NOOP("murivex", "Добавить папку")),
            translated(QT_TRANSLATE_NOOP("murivex", "Добавить папку:")),
            translated(QT_TRANSLATE_NOOP("murivex", "Дерево:")), QStringLiteral("Ok"),
            translated(QT_TRANSLATE_NOOP("murivex", "Отмена"))};
}

FolderDialogTexts FolderDialogTexts::monitoredFolders() {
    return {translated(QT_TRANSLATE_NOOP("murivex", "Добавить папку")),
            translated(QT_TRANSLATE_NOOP("murivex", "Путь")),
            translated(QT_TRANSLATE_NOOP("murivex", "Папки")), QStringLiteral("Ok"),
            translated(QT_TRANSLATE_NOOP("murivex", "Не надо!"))};
}

FolderDialog::FolderDialog(const FolderDialogTexts& texts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FolderDialog"));
    setWindowTitle(texts.caption);
    auto* layout = new QVBoxLayout(this);
    // Holds the dialog at the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(texts.prompt, this));
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("FolderPath"));
    path_->setReadOnly(true);
    layout->addWidget(path_);
    layout->addWidget(new QLabel(texts.treeLabel, this));

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("FolderTree"));
    tree_->setModel(model_);
    // Column 0 is the name; the model's other columns (size, type, date) are of no use for
    // choosing a folder.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->setMinimumSize(320, 300);
    layout->addWidget(tree_);
    // The tree's cursor alone (set when the tree takes the focus) chooses nothing:
    // only a selected folder is shown and returned.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // An emptied selection clears the line, so it does not go on showing a folder that Ok
        // would not return.
        QModelIndex idx = selectedIndex();
        path_->setText(idx.isValid() ? model_->filePath(idx) : QString());
    });
    // Each of these signals can mean that rows above the starting folder were added or reordered,
    // which moves it out of view.
    connect(model_, &QFileSystemModel::directoryLoaded, this, &FolderDialog::keepStartInView);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &FolderDialog::keepStartInView);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &FolderDialog::keepStartInView);
    // Keys arrive at the tree, clicks and wheel turns at its viewport, and drags at the scroll
    // bar, so the filter has to sit on all three.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    tree_->verticalScrollBar()->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(texts.ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(texts.cancel, QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setSizeGripEnabled(false);
    tree_->setFocus();
}

bool FolderDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            followStart_ = false;  // the user is moving through the tree now
            break;
        default:
            break;
    }
    // The events are only observed: they go on to the tree as usual.
    return QDialog::eventFilter(watched, event);
}

void FolderDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the window manager has framed the dialog, its own frame replaces the
    // estimate it was first centred with.
    auto* poll = new QTimer(this);
    poll->setInterval(20);
    // Until a frame is known, frameGeometry() equals geometry(). The check runs every 20 ms and
    // gives up on the 51st tick, after about a second; a dialog that got no frame by then stays
    // where it was.
    connect(poll, &QTimer::timeout, this, [this, poll, tries = 0]() mutable {
        if (frameGeometry() != geometry() || ++tries > 50) {
            poll->deleteLater();
            poll->stop();
            if (frameGeometry() != geometry()) centreOnScreen();
        }
    });
    poll->start();
}

void FolderDialog::keepStartInView() {
    if (!followStart_ || !tree_->currentIndex().isValid()) return;
    // Queued: the view lays out the new rows first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because the user may have pressed a key or clicked between the queuing
            // and this call.
            if (followStart_ && tree_->currentIndex().isValid())
                tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
        },
        Qt::QueuedConnection);
}

void FolderDialog::centreOnScreen() {
    // The size must be final before the middle is worked out from it.
    adjustSize();
    moveToScreenCentre(*this);
}

void FolderDialog::setStartFolder(const std::string& folder) {
    if (folder.empty()) return;
    QString dir = pathToQString(folder);
    // Climbs until a folder exists: for "/a/b/c" with just "/a" on disk it tries "/a/b", then
    // "/a". The root is its own parent, which ends the loop.
    while (!QFileInfo(dir).isDir()) {
        QString parent = QFileInfo(dir).path();
        if (parent == dir) break;
        dir = parent;
    }
    QModelIndex idx = model_->index(QDir::cleanPath(dir));
    if (!idx.isValid()) return;
    // This also selects the row, so the selectionChanged handler fills in the path line.
    tree_->setCurrentIndex(idx);
    tree_->expand(idx);
    // From here on keepStartInView() acts; the scroll below covers the rows already loaded.
    followStart_ = true;
    tree_->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

QModelIndex FolderDialog::selectedIndex() const {
    // The view keeps its default single selection, so the first row is the whole answer.
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

std::string FolderDialog::selectedFolder() const {
    QModelIndex idx = selectedIndex();
    if (!idx.isValid()) return {};
    // cleanPath() drops a trailing separator but leaves "/" as it is.
    return pathFromQString(QDir::cleanPath(model_->filePath(idx)));
}

std::optional<std::string> runFolderDialog(QWidget* parent, const FolderDialogTexts& texts,
                                           const std::string& startFolder) {
    // Cancelling and pressing Ok with nothing selected both return nullopt, so a returned folder
    // is not empty. The centring before exec() works with an estimated frame; showEvent() corrects
    // it once the real one is known.
    FolderDialog dialog(texts, parent);
    dialog.setStartFolder(startFolder);
    dialog.centreOnScreen();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::string folder = dialog.selectedFolder();
    if (folder.empty()) return std::nullopt;
    return folder;
}

}  // namespace murivex
