// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "temp_dir.h"
#include "ui/folder_dialog.h"
#include "ui/picture_dialog.h"

using namespace murivex;

// Checks the picture and folder dialogs through the widgets a user would see: titles, filters,
// preview, buttons and path line. The dialogs are never run modally; the tests set them up, then
// change widgets or emit signals by hand and read the result. Each test works in a TempDir of its
// own, so the files listed are exactly those it created.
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
    // The folder went in with a trailing slash; absolutePath() gives it back without one.
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(dir.path()));
    // This is the object name Qt's own file dialog gives its filter box, so the lookup depends on
    // the widget dialog being used and not a native one.
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 1);
    EXPECT_EQ(types->itemText(0), "Bitmaps, JPEG (*.bmp, *.jpg, *.jpe, *.jpeg)");

    auto* preview = dialog.findChild<QLabel*>("PicturePreview");
    ASSERT_NE(preview, nullptr);
    // Emitted by hand in place of a click on the file. No event loop runs before the check, so the
    // preview has to be updated within the signal.
    emit dialog.currentChanged(QString::fromStdString(dir.file("wide.JPG")));
    const QPixmap shown = preview->pixmap();
    ASSERT_FALSE(shown.isNull());
    // Both sides shrink by the same factor, 0.45: 400 to 180 and 200 to 90.
    EXPECT_EQ(shown.size(), QSize(180, 90));  // scaled to fit, aspect kept
    // A folder has no picture to show, so the previous preview must be cleared and not left
    // standing.
    emit dialog.currentChanged(QString::fromStdString(dir.path()));
    EXPECT_TRUE(preview->pixmap().isNull());
}

TEST(PictureDialog, AllFormatsAddsASecondFilterWithEveryPictureFormat) {
    testsupport::TempDir dir;
    // The content is a mere "x", so the listing can depend only on names. Capitals in c.JPEG and
    // f.WEBP check that case is ignored, and i.jpgx that a suffix must match as a whole.
    for (const char* f : {"a.bmp", "b.jpg", "c.JPEG", "d.jfif", "e.png", "f.WEBP", "g.jxl",
                          "h.svgz", "notes.txt", "i.jpgx"})
        testsupport::writeFile(dir.file(f), "x");

    QFileDialog dialog;
    setUpPictureDialog(dialog, dir.path() + "/", true);
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), "Bitmaps, JPEG (*.bmp, *.jpg, *.jpe, *.jpeg)");
    EXPECT_EQ(types->itemText(1),
              "Все картинки (*.bmp, *.jpg, *.jpeg, *.jpe, *.jfif, *.png, *.webp, *.gif, *.tif, "
              "*.tiff, *.svg, *.svgz, *.avif, *.heic, *.heif, *.jxl)");
    EXPECT_EQ(types->currentIndex(), 0);  // the classic filter stays the one selected

    // The files the dialog lists (enabled) under each filter.
    auto listed = [&] {
        QStringList names;
        auto* view = dialog.findChild<QListView*>("listView");
        if (!view || !view->model()) return names;
        QAbstractItemModel* m = view->model();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < m->rowCount(root); ++r) {
            const QModelIndex i = m->index(r, 0, root);
            // Counting only enabled rows gives the same answer whether the view hides a rejected
            // file or greys it out.
            if (m->flags(i) & Qt::ItemIsEnabled) names << i.data().toString();
        }
        names.sort(Qt::CaseInsensitive);
        return names;
    };
    dialog.show();
    const QStringList classic{"a.bmp", "b.jpg", "c.JPEG"};  // .jpe and .jpeg were always in it
    // The file system model fills in the background, so the list is polled for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == classic; }, 5000))
        << listed().join(",").toStdString();
    types->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it
    // is sent here as such a choice would send it.
    emit types->activated(1);
    const QStringList all{"a.bmp", "b.jpg",  "c.JPEG", "d.jfif",
                          "e.png", "f.WEBP", "g.jxl",  "h.svgz"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == all; }, 5000))
        << listed().join(",").toStdString();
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
    // Sorting makes the check independent of the order in which the buttons were created; Latin
    // "Ok" comes before the Cyrillic caption.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Ok", "Отмена"}));
    EXPECT_EQ(dialog.selectedFolder(), "");  // nothing selected until a start folder is given

    // A start folder that no longer exists opens at its deepest existing ancestor.
    dialog.setStartFolder(dir.file("Albums/gone/deeper"));
    // Only Albums was created, so both "deeper" and "gone" are dropped from the path.
    EXPECT_EQ(dialog.selectedFolder(), dir.file("Albums"));
    EXPECT_EQ(dialog.pathLine()->text().toStdString(), dir.file("Albums"));
    dialog.setStartFolder("/");
    EXPECT_EQ(dialog.selectedFolder(), "/");  // the root keeps its separator
}
