// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace murivex {

// Installs Qt's own translations (standard dialogs, context menus, buttons Qt
// labels itself) for `locale` from `folder` (Qt's translations folder by
// default). The program's own texts have a translation of their own
// (installTextTranslation, core/language.h). Returns
// the installed translator (owned by `app`), or null when Qt has none for that
// language; a missing one for a language other than English is logged.
QTranslator* installFrameworkTranslations(QCoreApplication& app, const QLocale& locale = QLocale(),
                                          const QString& folder = QString());

}  // namespace murivex
