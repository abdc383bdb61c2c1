#include "ui/folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace murivex {

FolderDialogTexts FolderDialogTexts::mainWindow() {
    return {QStringLiteral("Добавить папку"), QStringLiteral("Добавить папку:"),
            QStringLiteral("Дерево:"), QStringLiteral("Ok"), QStringLiteral("Отмена")};
}

FolderDialogTexts FolderDialogTexts::monitoredFolders() {
    return {QStringLiteral("Добавить папку"), QStringLiteral("Путь"), QStringLiteral("Папки"),
            QStringLiteral("Ok"), QStringLiteral("Не надо!")};
}

FolderDialog::FolderDialog(const FolderDialogTexts& texts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FolderDialog"));
    setWindowTitle(texts.caption);
    auto* layout = new QVBoxLayout(this);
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
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->setMinimumSize(320, 300);
    layout->addWidget(tree_);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& idx) { path_->setText(model_->filePath(idx)); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(texts.ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(texts.cancel, QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setSizeGripEnabled(false);
}

void FolderDialog::setStartFolder(const std::string& folder) {
    if (folder.empty()) return;
    QString dir = QString::fromLocal8Bit(folder.data(), static_cast<qsizetype>(folder.size()));
    while (!QFileInfo(dir).isDir()) {
        QString parent = QFileInfo(dir).path();
        if (parent == dir) break;
        dir = parent;
    }
    QModelIndex idx = model_->index(QDir::cleanPath(dir));
    if (!idx.isValid()) return;
    tree_->setCurrentIndex(idx);
    tree_->scrollTo(idx);
    tree_->expand(idx);
}

std::string FolderDialog::selectedFolder() const {
    QModelIndex idx = tree_->currentIndex();
    if (!idx.isValid()) return {};
    QByteArray path = QDir::cleanPath(model_->filePath(idx)).toLocal8Bit();
    return std::string(path.constData(), static_cast<std::size_t>(path.size()));
}

std::optional<std::string> runFolderDialog(QWidget* parent, const FolderDialogTexts& texts,
                                           const std::string& startFolder) {
    FolderDialog dialog(texts, parent);
    dialog.setStartFolder(startFolder);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::string folder = dialog.selectedFolder();
    if (folder.empty()) return std::nullopt;
    return folder;
}

}  // namespace murivex
