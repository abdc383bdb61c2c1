// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>
#include <string>

class QCoreApplication;
class QTranslator;

namespace murivex {

// Every text the program shows is written in Russian and marked where it stands with
// QT_TRANSLATE_NOOP("murivex", "..."), so that lupdate finds it; it reaches the screen
// through translated(). Without an installed translation it is shown exactly as written.
inline constexpr const char* kTextContext = "murivex";

// The language of the program's own texts.
enum class TextLanguage { Russian, English };

// The language for the locale Qt reports for the system (QLocale::system(), which
// follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG): Russian, in any country, and the
// C/POSIX locale keep the texts as written; every other language gets English.
TextLanguage textLanguageFor(const QLocale& locale);

// The compiled translation of the texts into `language`, a file in the program's
// resources; empty for Russian, which needs none.
QString translationFile(TextLanguage language);

// Installs the translation into `language` (nothing for Russian). Returns the installed
// translator (owned by `app`), or null when none was installed.
QTranslator* installTextTranslation(QCoreApplication& app, TextLanguage language);

// A marked text in the language installed.
QString translated(const char* source);
std::string translatedUtf8(const char* source);

}  // namespace murivex
