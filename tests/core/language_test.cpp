// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTranslator>
#include <QXmlStreamReader>
#include <utility>
#include <vector>

#include "core/language.h"
#include "temp_dir.h"

using namespace murivex;

namespace {

// Checks which language the program's texts appear in and that the English ones are complete. The
// choice is tested twice: through a child process per environment, because Qt reads the system
// locale once per process, and directly on constructed locales. The last test extracts the marked
// texts from the sources afresh and looks each one up in the built-in English translation. The
// tests share only the constant table and can run in any order.
struct LocaleCase {
    std::vector<const char*> environment;  // on top of an empty one
    TextLanguage expected;
};

// The rows pin down the precedence: LC_ALL and LC_MESSAGES override LANG, and LANGUAGE overrides a
// LANG that names a real locale. In a LANGUAGE list the first entry decides, so "en:ru" gives
// English. The language counts rather than the country: ru_UA is Russian, uk_UA English.
const LocaleCase kLocaleCases[] = {
    {{"LANG=ru_RU.UTF-8"}, TextLanguage::Russian},
    {{"LANG=ru_UA.UTF-8"}, TextLanguage::Russian},
    {{"LANG=C"}, TextLanguage::Russian},
    {{"LANG=C.UTF-8"}, TextLanguage::Russian},
    {{"LANG=POSIX"}, TextLanguage::Russian},
    {{}, TextLanguage::Russian},
    {{"LANG=en_US.UTF-8"}, TextLanguage::English},
    {{"LANG=de_DE.UTF-8"}, TextLanguage::English},
    {{"LANG=uk_UA.UTF-8"}, TextLanguage::English},
    {{"LANGUAGE=ru", "LANG=en_US.UTF-8"}, TextLanguage::Russian},
    {{"LANGUAGE=de", "LANG=ru_RU.UTF-8"}, TextLanguage::English},
    {{"LANGUAGE=en:ru", "LANG=ru_RU.UTF-8"}, TextLanguage::English},
    // LANGUAGE counts for nothing in the C locale (as with gettext).
    {{"LANGUAGE=de", "LANG=C"}, TextLanguage::Russian},
    {{"LC_ALL=ru_RU.UTF-8", "LANG=en_US.UTF-8"}, TextLanguage::Russian},
    {{"LC_ALL=C", "LANG=de_DE.UTF-8"}, TextLanguage::Russian},
    {{"LC_MESSAGES=ru_RU.UTF-8", "LANG=en_US.UTF-8"}, TextLanguage::Russian},
    {{"LC_MESSAGES=en_US.UTF-8", "LANG=ru_RU.UTF-8"}, TextLanguage::English},
};

// An element's text as lupdate writes it: characters XML cannot hold (the "\r" of
// "\n\r") stand as <byte value="xd"/>.
QString tsText(QXmlStreamReader& xml) {
    QString text;
    // Expects the reader on the element's start tag and leaves it on the matching end tag, so the
    // caller's loop can simply go on. The text may arrive in several pieces, which are joined.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("byte")) {
            // Dropping the leading "x" leaves plain hexadecimal digits: "xd" becomes "d", which is
            // 13, the carriage return.
            text +=
                QChar(xml.attributes().value(QLatin1String("value")).mid(1).toUInt(nullptr, 16));
        } else if (xml.isEndElement() && xml.name() != QLatin1String("byte")) {
            // The end tag of a byte element lies within the text and must not stop the loop;
            // another end tag closes the text.
            break;
        }
    }
    return text;
}

}  // namespace

// The whole way from the environment: Qt's reading of it, then our choice.
TEST(TextLanguage, TheSystemLocaleChoosesIt) {
    for (const LocaleCase& c : kLocaleCases) {
        QProcessEnvironment env;
        QString row;
        for (const char* e : c.environment) {
            const QString entry = QString::fromLatin1(e);
            // Splits at the first equals sign only, so a value could itself contain one.
            // "LANG=ru_RU.UTF-8" gives the name "LANG" and the value "ru_RU.UTF-8".
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
            row += entry + QLatin1Char(' ');
        }
        SCOPED_TRACE(row.toStdString());
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(MURIVEX_LANGUAGE_PROBE), {});
        // False also when the probe could not be started, so a wrong path stops the test here
        // rather than as a puzzling comparison.
        ASSERT_TRUE(probe.waitForFinished(10000));
        EXPECT_EQ(probe.readAllStandardOutput().trimmed().toStdString(),
                  c.expected == TextLanguage::English ? "English" : "Russian");
    }
}

TEST(TextLanguage, ForLocalesAsQtNamesThem) {
    // These locales are built by hand, so the environment of the test run has no influence on the
    // rows.
    const std::pair<QLocale, TextLanguage> rows[] = {
        {QLocale::c(), TextLanguage::Russian},
        {QLocale(QLocale::Russian, QLocale::Russia), TextLanguage::Russian},
        {QLocale(QLocale::Russian, QLocale::Kazakhstan), TextLanguage::Russian},
        {QLocale(QLocale::English, QLocale::UnitedStates), TextLanguage::English},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), TextLanguage::English},
        {QLocale(QLocale::German, QLocale::Germany), TextLanguage::English},
        {QLocale(QLocale::Ukrainian, QLocale::Ukraine), TextLanguage::English},
        {QLocale(QLocale::Belarusian, QLocale::Belarus), TextLanguage::English},
    };
    for (const auto& [locale, expected] : rows)
        EXPECT_EQ(textLanguageFor(locale), expected) << locale.name().toStdString();
}

// Every text the sources mark, as lupdate finds it there (the same run that keeps the
// .ts files up to date), must have a finished translation in the program's resources.
TEST(TextLanguage, EveryMarkedTextHasAnEnglishTranslation) {
    testsupport::TempDir dir;
    const QString ts = QString::fromStdString(dir.file("marked.ts"));
    QProcess lupdate;
    // The folder names passed to lupdate are relative and resolve against the source tree, while
    // the output goes to the temporary folder and leaves the kept .ts files untouched.
    lupdate.setWorkingDirectory(QStringLiteral(MURIVEX_SOURCE_DIR));
    lupdate.start(QStringLiteral(MURIVEX_LUPDATE),
                  {"-silent", "-locations", "none", "-source-language", "ru", "app", "core", "ui",
                   "program", "-ts", ts});
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    QFile file(ts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<std::pair<QString, QString>> marked;  // context, source
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (!xml.readNext() || !xml.isStartElement()) continue;
        // A context's name comes before its messages, so the last name read belongs to each source
        // that follows.
        if (xml.name() == QLatin1String("name"))
            context = tsText(xml);
        else if (xml.name() == QLatin1String("source"))
            marked.emplace_back(context, tsText(xml));
    }
    // A parse error also ends the loop above, leaving a partial list. Without this check and the
    // next one, the comparison could pass on few texts or none.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_FALSE(marked.empty());

    QTranslator english;
    ASSERT_TRUE(english.load(translationFile(TextLanguage::English)));
    bool applyFound = false;
    for (const auto& [ctx, source] : marked) {
        EXPECT_EQ(ctx, QLatin1String(kTextContext)) << source.toStdString();
        // The lookup needs both context and source to match, and returns an empty string when it
        // finds nothing. A result equal to the source would mean Russian text shown as English.
        const QString text =
            english.translate(ctx.toUtf8().constData(), source.toUtf8().constData());
        EXPECT_FALSE(text.isEmpty()) << "no English for: " << source.toStdString();
        EXPECT_NE(text, source) << source.toStdString();
        // A placeholder the code fills in must be there in the translation too.
        for (const QString& placeholder : {QStringLiteral("%1"), QStringLiteral("%2")})
            EXPECT_EQ(text.contains(placeholder), source.contains(placeholder))
                << placeholder.toStdString() << " in " << source.toStdString();
        // One known pair proves that real English wording was loaded, not just some differing
        // text. The flag stays false if the sources no longer mark this text.
        if (source == QStringLiteral("Сделать")) applyFound = text == QLatin1String("Apply");
    }
    EXPECT_TRUE(applyFound);
    // The marked texts are Russian already, so that language has no translation file to load.
    EXPECT_TRUE(translationFile(TextLanguage::Russian).isEmpty());
}
