#pragma once

#include <QtGlobal>

#include "platform/system/version.h"

namespace murivex {

// The main window's caption; the folder scan shows its progress after it.
inline constexpr const char* kWindowCaption = "Murivex v. " MURIVEX_VERSION;
inline constexpr const char* kSearchingCaption = "Murivex v. " MURIVEX_VERSION ": searching: ";

// "+ файл" on a file whose name holds a line break: the list file keeps one entry a line.
inline constexpr const char* kNameWithLineBreak = QT_TRANSLATE_NOOP(
    "murivex", "В имени этого файла есть перевод строки, в список его не добавить.");

}  // namespace murivex
