// SPDX-License-Identifier: MIT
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

// "в автозагрузку", after its hint: the log-on entry switched on, or off when there is one.
inline constexpr const char* kAutostartOnQuestion =
    QT_TRANSLATE_NOOP("murivex", "Включить смену обоев при каждом входе в систему?");
// Its third button: the picture shown last, again at every log-on ("murivex --restore").
inline constexpr const char* kAutostartRestoreButton =
    QT_TRANSLATE_NOOP("murivex", "Нет, последнюю картинку");
inline constexpr const char* kAutostartOffQuestion =
    QT_TRANSLATE_NOOP("murivex", "Отключить смену обоев при входе в систему?");

// "Открыть Блокнотом" when the desktop could not open the list file; the cause follows.
inline constexpr const char* kNoEditor =
    QT_TRANSLATE_NOOP("murivex", "Нет программы для открытия текстовых файлов: ");
inline constexpr const char* kEditorFailed =
    QT_TRANSLATE_NOOP("murivex", "Не удалось открыть список в текстовом редакторе: ");

// A pick with nothing to pick from: every entry banned ("Больше не показывать"), or no
// favourite while "Только избранное" is on.
inline constexpr const char* kAllBannedText =
    QT_TRANSLATE_NOOP("murivex", "Все картинки списка помечены «Больше не показывать».");
inline constexpr const char* kNoFavouritesText =
    QT_TRANSLATE_NOOP("murivex", "В списке нет избранных картинок, а включено «Только избранное».");
// A mark that could not be stored; the file's path follows.
inline constexpr const char* kMarkNotStored =
    QT_TRANSLATE_NOOP("murivex", "Не удалось сохранить отметку в файле ");

}  // namespace murivex
