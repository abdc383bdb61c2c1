// SPDX-License-Identifier: MIT
#include "core/language.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTranslator>

// Chooses the language of the program's texts from the locale, loads the matching translation and
// looks texts up in it. A lookup made before the translator is installed gives the source text.
// The category starts at info level, so the debug line below stays silent unless logging rules
// enable it.
Q_LOGGING_CATEGORY(lcLanguage, "murivex.translations.texts", QtInfoMsg)

namespace murivex {

TextLanguage textLanguageFor(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Russian:
        case QLocale::C:
            return TextLanguage::Russian;
        default:
            return TextLanguage::English;
    }
}

QString translationFile(TextLanguage language) {
    switch (language) {
        case TextLanguage::Russian:
            return {};
        case TextLanguage::English:
            return QStringLiteral(":/translations/murivex_en.qm");
    }
    return {};
}

QTranslator* installTextTranslation(QCoreApplication& app, TextLanguage language) {
    const QString file = translationFile(language);
    if (file.isEmpty()) return nullptr;
    // The application is the parent and deletes the translator with itself; callers must not
    // delete the returned pointer.
    auto* translator = new QTranslator(&app);
    if (!translator->load(file)) {
        // Built into the program, so only a broken build gets here.
        qCWarning(lcLanguage) << "cannot load" << file << "- the texts stay in Russian";
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    qCDebug(lcLanguage) << "texts translated with" << file;
    return translator;
}

QString translated(const char* source) {
    // The context has to equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds nothing
    // and returns the source.
    return QCoreApplication::translate(kTextContext, source);
}

std::string translatedUtf8(const char* source) {
    return translated(source).toStdString();
}

}  // namespace murivex
