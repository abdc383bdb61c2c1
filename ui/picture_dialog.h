// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <optional>
#include <string>

class QWidget;
class QFileDialog;

namespace murivex {

inline constexpr const char* kPictureDialogTitle =
    QT_TRANSLATE_NOOP("murivex", "Добавить картинку в список");
inline constexpr const char* kPictureFilterLabel = "Bitmaps, JPEG (*.bmp, *.jpg, *.jpe, *.jpeg)";
// The second filter with every picture format; "%1" is the list of wildcards.
inline constexpr const char* kAllPicturesFilterLabel =
    QT_TRANSLATE_NOOP("murivex", "Все картинки (%1)");

// Sets up the picture open dialog: title, the classic filter (selected), with
// `allFormats` a second one with every picture format, a preview pane beside the file
// list, one file at a time, a typed name of a missing file allowed.
void setUpPictureDialog(QFileDialog& dialog, const std::string& initialFolder,
                        bool allFormats = false);
// Shows it; the chosen file's full path, or nothing when cancelled.
std::optional<std::string> runPictureDialog(QWidget* parent, const std::string& initialFolder,
                                            bool allFormats = false);

}  // namespace murivex
