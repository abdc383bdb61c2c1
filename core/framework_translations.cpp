// SPDX-License-Identifier: MIT
#include "core/framework_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "murivex.translations", QtInfoMsg)

namespace murivex {

QTranslator* installFrameworkTranslations(QCoreApplication& app, const QLocale& locale,
                                          const QString& folder) {
    const QString dir =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto* translator = new QTranslator(&app);
    // "qtbase" covers everything a widgets program shows; QTranslator tries each
    // of the locale's UI languages (ru_RU, then ru) in turn.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        delete translator;
        if (locale.language() != QLocale::English && locale.language() != QLocale::C)
            qCInfo(lcTranslations) << "no Qt translation for" << locale.name() << "in" << dir
                                   << "- the framework's own texts stay in English";
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    qCDebug(lcTranslations) << "Qt translation loaded:" << translator->filePath();
    return translator;
}

}  // namespace murivex
