// SPDX-License-Identifier: MIT
#include "ui/picture_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>

#include "core/language.h"
#include "core/picture_formats.h"
#include "platform/files/picture_file.h"
#include "platform/system/qt_path.h"

namespace murivex {

namespace {

// Builds a Qt file-open dialog with a picture preview beside its file list. runPictureDialog makes
// the dialog on the stack, has setUpPictureDialog fill it in, runs it modally and turns the choice
// into a path string. While it is open, a change of the current entry reaches showPreview through
// a signal, and the decoded picture goes into a label the dialog owns.
constexpr int kPreviewSize = 180;

void showPreview(QLabel* preview, const QString& path) {
    // Only a regular file is read: a FIFO or a device would block the dialog.
    PictureFile file(pathFromQString(path));
    QImageReader& reader = file.reader();
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The bound is square, so a picture turned by its orientation data after scaling still fits:
    // 4000 × 3000 decodes to 180 × 135, or 135 × 180 once turned.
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

void setUpPictureDialog(QFileDialog& dialog, const std::string& initialFolder, bool allFormats) {
    // The type combo box, the grid layout and the added preview below exist only in Qt's own
    // widget dialog, so this has to come first.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(translated(kPictureDialogTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that doesn't exist yet can be accepted too, so callers must not take the returned
    // path as proof of a file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    QStringList filters{QStringLiteral("Bitmaps, JPEG (*.bmp *.jpg *.jpe *.jpeg)")};
    const QString wildcards = QString::fromStdString(allPicturesWildcards());
    if (allFormats) filters << translated(kAllPicturesFilterLabel).arg(wildcards);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    // The classic label is shown with its commas, as the program has always shown it;
    // the filter behind it is the space-separated list the dialog parses.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        types->setItemText(0, QString::fromUtf8(kPictureFilterLabel));
        // Row 1 exists only when the second filter was added above, hence the same condition.
        if (allFormats) {
            QString shown = wildcards;
            shown.replace(QLatin1Char(' '), QStringLiteral(", "));
            types->setItemText(1, translated(kAllPicturesFilterLabel).arg(shown));
        }
    }
    dialog.setDirectory(pathToQString(initialFolder));

    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("PicturePreview"));
    preview->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // One column past the last and as tall as the whole grid, so no existing widget is displaced.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                     [preview](const QString& path) { showPreview(preview, path); });
}

std::optional<std::string> runPictureDialog(QWidget* parent, const std::string& initialFolder,
                                            bool allFormats) {
    QFileDialog dialog(parent);
    setUpPictureDialog(dialog, initialFolder, allFormats);
    // Cancelling and an empty selection look the same to the caller: no value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathFromQString(dialog.selectedFiles().first());
}

}  // namespace murivex
