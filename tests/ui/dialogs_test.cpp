// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "temp_dir.h"
#include "ui/folder_dialog.h"
#include "ui/picture_dialog.h"

using namespace murivex;

TEST(PictureDialog, TitleFilterAndAPreviewOfTheCurrentPicture) {
    testsupport::TempDir dir;
    QImage img(400, 200, QImage::Format_RGB888);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(dir.file("wide.JPG")), "JPG"));

    QFileDialog dialog;
    setUpPictureDialog(dialog, dir.path() + "/");
    EXPECT_EQ(dialog.windowTitle(), "Добавить картинку в список");
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);  // a typed name of a missing file is fine
    EXPECT_EQ(dialog.defaultSuffix(), "bmp");
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir.path()));
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 1);
    EXPECT_EQ(types->itemText(0), "Bitmaps, JPEG (*.bmp, *.jpg, *.jpe, *.jpeg)");

    auto* preview = dialog.findChild<QLabel*>("PicturePreview");
    ASSERT_NE(preview, nullptr);
    emit dialog.currentChanged(QString::fromStdString(dir.file("wide.JPG")));
    const QPixmap shown = preview->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(180, 90));  // scaled to fit, aspect kept
    emit dialog.currentChanged(QString::fromStdString(dir.path()));
    EXPECT_TRUE(preview->pixmap().isNull());
}

TEST(FolderDialog, TextsStartFolderAndTheReturnedPath) {
    testsupport::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("Albums").c_str(), 0700), 0);
    FolderDialog dialog(FolderDialogTexts::mainWindow());
    EXPECT_EQ(dialog.windowTitle(), "Добавить папку");
    QStringList labels;
    for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Добавить папку:"));
    EXPECT_TRUE(labels.contains("Дерево:"));
    QStringList buttons;
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Ok", "Отмена"}));
    EXPECT_EQ(dialog.selectedFolder(), "");  // nothing selected until a start folder is given

    // A start folder that no longer exists opens at its deepest existing ancestor.
    dialog.setStartFolder(dir.file("Albums/gone/deeper"));
    EXPECT_EQ(dialog.selectedFolder(), dir.file("Albums"));
    EXPECT_EQ(dialog.pathLine()->text().toStdString(), dir.file("Albums"));
    dialog.setStartFolder("/");
    EXPECT_EQ(dialog.selectedFolder(), "/");  // the root keeps its separator
}
