// SPDX-License-Identifier: MIT
#include "ui/picture_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>

#include "core/language.h"
#include "platform/files/picture_file.h"
#include "platform/system/qt_path.h"

namespace murivex {

namespace {

constexpr int kPreviewSize = 180;

void showPreview(QLabel* preview, const QString& path) {
    // Only a regular file is read: a FIFO or a device would block the dialog.
    PictureFile file(pathFromQString(path));
    QImageReader& reader = file.reader();
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > kPreviewSize || size.height() > kPreviewSize)) {
        // Decode straight to the preview size: fast even for large photos.
        reader.setScaledSize(size.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        preview->setPixmap(QPixmap());
        preview->setText(translated(QT_TRANSLATE_NOOP("murivex", "(нет картинки)")));
        return;
    }
    preview->setPixmap(QPixmap::fromImage(image));
    preview->setToolTip(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()));
}

}  // namespace

void setUpPictureDialog(QFileDialog& dialog, const std::string& initialFolder) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(translated(kPictureDialogTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    dialog.setNameFilter(QStringLiteral("Bitmaps, JPEG (*.bmp *.jpg *.jpe *.jpeg)"));
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        types->setItemText(0, QString::fromUtf8(kPictureFilterLabel));
    dialog.setDirectory(pathToQString(initialFolder));

    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("PicturePreview"));
    preview->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                     [preview](const QString& path) { showPreview(preview, path); });
}

std::optional<std::string> runPictureDialog(QWidget* parent, const std::string& initialFolder) {
    QFileDialog dialog(parent);
    setUpPictureDialog(dialog, initialFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathFromQString(dialog.selectedFiles().first());
}

}  // namespace murivex
