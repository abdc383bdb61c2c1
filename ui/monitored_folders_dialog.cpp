// SPDX-License-Identifier: MIT
#include "ui/monitored_folders_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "core/language.h"
#include "core/messenger.h"
#include "core/picture_list.h"
#include "platform/system/error.h"
#include "platform/system/qt_path.h"
#include "settings/program_settings.h"
#include "ui/control_names.h"
#include "ui/fixed_row_delegate.h"
#include "ui/folder_dialog.h"
#include "ui/placement.h"
#include "ui/style.h"

namespace murivex {

namespace {

constexpr int kRowHeight = 13;
// The folder list's top edge, below the switches.
constexpr int kListTop = 64;

QString toQString(const std::string& s) {
    return pathToQString(s);
}

std::string fromQString(const QString& s) {
    return pathFromQString(s);
}

}  // namespace

MonitoredFoldersDialog::MonitoredFoldersDialog(Settings& settings, Messenger& messenger,
                                               QWidget* parent)
    : QDialog(parent), settings_(settings), messenger_(messenger) {
    setObjectName(QString::fromLatin1(monitoredcontrols::kDialog));
    setWindowTitle(translated(QT_TRANSLATE_NOOP("murivex", "Мониторить папки:")));
    setFont(style::font(style::kSansFamilies, 8));
    setFixedSize(313, 354);
    setSizeGripEnabled(false);
    moveToScreenCentre(*this);

    frame_ = new QFrame(this);
    frame_->setObjectName(QString::fromLatin1(monitoredcontrols::kFrame));
    frame_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame_->setGeometry(8, 8, 297, 305);

    monitorBox_ =
        new QCheckBox(translated(QT_TRANSLATE_NOOP("murivex", "Мониторить папки:")), this);
    monitorBox_->setObjectName(QString::fromLatin1(monitoredcontrols::kMonitorBox));
    monitorBox_->setGeometry(16, 16, 121, 17);
    recursiveBox_ =
        new QCheckBox(translated(QT_TRANSLATE_NOOP("murivex", "Включая подкаталоги")), this);
    recursiveBox_->setObjectName(QString::fromLatin1(monitoredcontrols::kRecursiveBox));
    recursiveBox_->setGeometry(168, 16, 129, 17);
    allFormatsBox_ =
        new QCheckBox(translated(QT_TRANSLATE_NOOP("murivex", "Все форматы картинок")), this);
    allFormatsBox_->setObjectName(QString::fromLatin1(monitoredcontrols::kAllFormatsBox));
    // The stand-in font runs a little wider than the original: a tighter gap between
    // box and caption keeps the whole caption inside the designed width.
    for (QCheckBox* box : {monitorBox_, recursiveBox_, allFormatsBox_})
        box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    // Under "include subfolders", as wide as it, or wider up to the frame when its
    // caption (in this language) needs it.
    const int allFormatsWidth = std::clamp(allFormatsBox_->sizeHint().width(), 129, 305 - 168);
    allFormatsBox_->setGeometry(168, kListTop - 24, allFormatsWidth, 17);
    // The two scan switches follow the monitor switch; their check marks stay.
    for (QCheckBox* box : {recursiveBox_, allFormatsBox_})
        connect(monitorBox_, &QCheckBox::toggled, box, &QWidget::setEnabled);

    list_ = new QListWidget(this);
    list_->setObjectName(QString::fromLatin1(monitoredcontrols::kFolderList));
    // The list gives up its top rows to the switch above it; its bottom stays.
    list_->setGeometry(16, kListTop, 281, 273 - kListTop);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setItemDelegate(new FixedRowDelegate(kRowHeight, list_));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTextElideMode(Qt::ElideNone);
    list_->installEventFilter(this);

    connect(addButton(monitoredcontrols::kAddButton, 16,
                      translated(QT_TRANSLATE_NOOP("murivex", "добавить"))),
            &QToolButton::clicked, this, &MonitoredFoldersDialog::addFolder);
    connect(addButton(monitoredcontrols::kChangeButton, 120,
                      translated(QT_TRANSLATE_NOOP("murivex", "изменить"))),
            &QToolButton::clicked, this, &MonitoredFoldersDialog::editFolder);
    connect(addButton(monitoredcontrols::kRemoveButton, 224,
                      translated(QT_TRANSLATE_NOOP("murivex", "удалить"))),
            &QToolButton::clicked, this, &MonitoredFoldersDialog::removeFolder);

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QString::fromLatin1(monitoredcontrols::kOkButton));
    okButton_->setGeometry(119, 324, 75, 25);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &MonitoredFoldersDialog::confirm);

    chooser_ = [this](const std::string& lastFolder) {
        return runFolderDialog(this, FolderDialogTexts::monitoredFolders(), lastFolder);
    };

    load();
    list_->setFocus();
}

void MonitoredFoldersDialog::showEvent(QShowEvent* event) {
    // The frame's size is known once the window exists: centre again on the first show.
    if (!centred_) {
        centred_ = true;
        moveToScreenCentre(*this);
    }
    QDialog::showEvent(event);
}

QToolButton* MonitoredFoldersDialog::addButton(const char* name, int x, const QString& text) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setText(text);
    b->setGeometry(x, 280, 73, 25);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void MonitoredFoldersDialog::load() {
    // The monitor switch's toggle runs only when the value changes: with monitoring
    // off, the two scan switches stay enabled until the user toggles it.
    const Monitoring stored = readMonitoring(settings_);
    monitorBox_->setChecked(stored.enabled);
    recursiveBox_->setChecked(stored.recursive);
    allFormatsBox_->setChecked(stored.allFormats);
    for (const std::string& folder : stored.folders) list_->addItem(toQString(folder));
}

std::vector<std::string> MonitoredFoldersDialog::folders() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i) out.push_back(fromQString(list_->item(i)->text()));
    return out;
}

int MonitoredFoldersDialog::selectedRow() const {
    QListWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? list_->row(item) : -1;
}

void MonitoredFoldersDialog::selectRow(int row) {
    if (row < 0 || row >= list_->count()) {
        list_->clearSelection();
        return;
    }
    list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void MonitoredFoldersDialog::addFolder() {
    std::optional<std::string> chosen = chooser_(lastChosenFolder_);
    if (!chosen) return;
    lastChosenFolder_ = *chosen;
    list_->addItem(toQString(*chosen));
}

void MonitoredFoldersDialog::editFolder() {
    int row = selectedRow();
    if (row < 0) return;
    QListWidgetItem* item = list_->item(row);
    std::optional<std::string> text =
        messenger_.input(translatedUtf8(QT_TRANSLATE_NOOP("murivex", "Изменить путь")), "",
                         fromQString(item->text()));
    if (text) item->setText(toQString(*text));
}

void MonitoredFoldersDialog::removeFolder() {
    int row = selectedRow();
    if (row < 0) return;
    delete list_->takeItem(row);
    list_->clearSelection();
}

void MonitoredFoldersDialog::deleteByKey() {
    int i = selectedRow();
    removeFolder();
    selectRow(static_cast<int>(rowAfterDeleteKey(i, list_->count())));
}

// An entry edited down to nothing (or to blanks, which reading takes off) would be
// stored as an empty value, and reading the sequence back stops at the first one: it
// is dropped instead, so that no folder listed after it is lost.
void MonitoredFoldersDialog::dropEmptyEntries() {
    for (int i = list_->count() - 1; i >= 0; --i) {
        const std::string text = fromQString(list_->item(i)->text());
        if (text.find_first_not_of(" \t") == std::string::npos) delete list_->takeItem(i);
    }
}

void MonitoredFoldersDialog::store() {
    writeMonitoring(settings_, {monitorBox_->isChecked(), recursiveBox_->isChecked(), folders(),
                                allFormatsBox_->isChecked()});
}

void MonitoredFoldersDialog::confirm() {
    dropEmptyEntries();
    try {
        store();
    } catch (const PlatformError& e) {
        messenger_.platformError(e.what());
    }
    accept();
}

bool MonitoredFoldersDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteByKey();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MonitoredFoldersDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace murivex
