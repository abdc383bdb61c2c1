// SPDX-License-Identifier: MIT
#include "program/application.h"

#include <QCoreApplication>
#include <QLocale>

#include "core/framework_translations.h"
#include "core/language.h"
#include "platform/system/paths.h"
#include "platform/system/qt_path.h"

namespace murivex {

void prepareApplication(QCoreApplication& app) {
    installFrameworkTranslations(app);
    installTextTranslation(app, textLanguageFor(QLocale::system()));
    // Only the name: a display name would be appended to every window's title.
    app.setApplicationName(pathToQString(programTitle()));
}

}  // namespace murivex
