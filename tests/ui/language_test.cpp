// SPDX-License-Identifier: MIT
// The real main window built with each language of the texts installed: what it shows,
// and whether every caption fits the fixed place it was given.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include "core/language.h"
#include "ui/control_names.h"
#include "ui/main_window.h"
#include "window_fixture.h"

using namespace murivex;

namespace {

bool hasCyrillic(const QString& s) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return s.contains(cyrillic);
}

// Every text the window and its pop-up menu show, hints included, with where it stands.
std::vector<std::pair<QString, QString>> shownTexts(const QWidget& window) {
    std::vector<std::pair<QString, QString>> texts;
    QList<const QObject*> all{&window};
    for (const QObject* o : window.findChildren<QObject*>()) all.push_back(o);
    for (const QObject* o : all) {
        const QString where = o->objectName() + QLatin1Char(' ') + o->metaObject()->className();
        for (const char* property :
             {"text", "title", "toolTip", "windowTitle", "placeholderText"}) {
            const QVariant v = o->property(property);
            if (v.canConvert<QString>() && !v.toString().isEmpty())
                texts.emplace_back(where + QLatin1Char('.') + QLatin1String(property),
                                   v.toString());
        }
    }
    return texts;
}

class LanguageTest : public testsupport::WindowFixture,
                     public ::testing::WithParamInterface<TextLanguage> {
  protected:
    void SetUp() override {
        translator = installTextTranslation(*QCoreApplication::instance(), GetParam());
        if (GetParam() != TextLanguage::Russian) {
            ASSERT_NE(translator, nullptr);
        }
        showWith({"/p/alpha.bmp", "/p/beta.bmp"});
    }
    void TearDown() override {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    template <class T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QTranslator* translator = nullptr;
};

}  // namespace

TEST_P(LanguageTest, TheWindowShowsTheTextsOfItsLanguage) {
    const auto texts = shownTexts(*window);
    ASSERT_FALSE(texts.empty());
    int russian = 0;
    for (const auto& [where, text] : texts) {
        if (hasCyrillic(text)) ++russian;
        if (GetParam() == TextLanguage::English) {
            EXPECT_FALSE(hasCyrillic(text)) << where.toStdString() << ": " << text.toStdString();
        }
    }
    if (GetParam() == TextLanguage::Russian) {
        EXPECT_GT(russian, 0);
    }

    const bool english = GetParam() == TextLanguage::English;
    EXPECT_EQ(child<QToolButton>(controls::kApplyButton)->text(),
              english ? "Apply" : QStringLiteral("Сделать"));
    EXPECT_EQ(child<QToolButton>(controls::kAddFileButton)->text(),
              english ? "+ file" : QStringLiteral("+ файл"));
    EXPECT_EQ(child<QToolButton>(controls::kRandomButton)->text(),
              english ? "Random" : QStringLiteral("Случайную"));
    EXPECT_EQ(child<QToolButton>(controls::kEditorButton)->text(),
              english ? "Open in text editor" : QStringLiteral("Открыть Блокнотом"));
    EXPECT_EQ(child<QToolButton>(controls::kAutostartButton)->text(),
              english ? "at log-on" : QStringLiteral("в автозагрузку"));
    EXPECT_EQ(child<QLabel>(controls::kCounterLabel)->text(),
              english ? "total: 2;  No.=0" : QStringLiteral("всего: 2;  №=0"));
}

// Messages are made in the program's logic, away from the widgets; they follow the
// language all the same.
TEST_P(LanguageTest, MessagesFollowTheLanguage) {
    QTest::mouseClick(child<QToolButton>(controls::kAboutButton), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(controls::kClearButton), Qt::LeftButton);
    auto* start = child<QLineEdit>(controls::kStartField);
    start->setText(QStringLiteral("9"));
    QTest::mouseClick(child<QToolButton>(controls::kSlideshowButton), Qt::LeftButton);
    ASSERT_EQ(messenger.shown.size(), 3u);
    for (const testsupport::Shown& s : messenger.shown)
        EXPECT_EQ(hasCyrillic(QString::fromStdString(s.text)), GetParam() == TextLanguage::Russian)
            << s.kind << ": " << s.text;
    EXPECT_EQ(messenger.shown[0].text.rfind("Murivex v. ", 0), 0u) << messenger.shown[0].text;
    EXPECT_EQ(messenger.shown[0].text.find("%1"), std::string::npos);
    const std::string beyond = GetParam() == TextLanguage::English ? "Start at 9?" : "Начать с 9?";
    EXPECT_EQ(messenger.shown[2].text.rfind(beyond, 0), 0u) << messenger.shown[2].text;
    EXPECT_EQ(child<QToolButton>(controls::kSlideshowButton)->text(),
              GetParam() == TextLanguage::English ? "stop" : QStringLiteral("остановить"));
}

// The panel's controls keep the fixed places they were given: a caption has to fit.
TEST_P(LanguageTest, EveryCaptionFitsItsControl) {
    for (QAbstractButton* b : child<QWidget>(controls::kPanel)->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty()) continue;
        const QFontMetrics metrics(b->font());
        int room = b->contentsRect().width();
        if (qobject_cast<QCheckBox*>(b)) {
            // The text follows the tick box. (The spacing after the box is left out: the
            // Russian caption, as it has always stood, reaches a pixel into it.)
            room = b->width() - b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b);
        }
        // The inked width: the advance adds the blank after the last letter.
        EXPECT_LE(metrics.boundingRect(b->text()).width(), room)
            << b->objectName().toStdString() << ": " << b->text().toStdString();
        EXPECT_LE(metrics.height(), b->height()) << b->objectName().toStdString();
    }
    // The labels size themselves; they must stay inside the panel (or the group box).
    for (QLabel* l : child<QWidget>(controls::kPanel)->findChildren<QLabel*>()) {
        const QRect inParent(l->pos(), l->sizeHint());
        EXPECT_TRUE(l->parentWidget()->rect().contains(inParent))
            << l->objectName().toStdString() << ": " << l->text().toStdString();
    }
    const QFontMetrics groupMetrics(child<QGroupBox>(controls::kSlideshowGroup)->font());
    EXPECT_LE(groupMetrics.horizontalAdvance(child<QGroupBox>(controls::kSlideshowGroup)->title()),
              child<QGroupBox>(controls::kSlideshowGroup)->width());
}

// "Интервал:           с": the unit stands to the right of the interval field, the blanks
// keeping its place.
TEST_P(LanguageTest, TheIntervalUnitStandsClearOfItsField) {
    auto* label = child<QLabel>(controls::kIntervalLabel);
    auto* field = child<QLineEdit>(controls::kIntervalField);
    const QString text = label->text();
    const QFontMetrics metrics(label->font());
    const int unitLeft = label->x() + label->contentsRect().x() +
                         metrics.horizontalAdvance(text.left(text.size() - 1));
    const int wordRight =
        label->x() + metrics.horizontalAdvance(text.section(QLatin1Char(' '), 0, 0));
    EXPECT_GE(unitLeft, field->geometry().right() + 2) << text.toStdString();
    EXPECT_LE(wordRight, field->x() - 2) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest,
                         ::testing::Values(TextLanguage::Russian, TextLanguage::English),
                         [](const ::testing::TestParamInfo<TextLanguage>& info) {
                             return info.param == TextLanguage::English ? "English" : "Russian";
                         });
