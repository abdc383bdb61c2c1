// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>

#include "ui/qt_messenger.h"
#include "wait.h"

using murivex::QtMessenger;

namespace {

// Runs `inspect` on the modal box once it is showing, then lets `answer` close it.
void whenModalShows(std::function<void(QWidget*)> inspect) {
    // The message box calls in the tests block in their own event loop, so the check must be
    // queued before the call; the zero timer fires once that loop runs. The lambda holds a copy of
    // `inspect` because this function returns before the timer fires. One call serves one box, so
    // each box needs its own.
    QTimer::singleShot(0, [inspect] {
        QWidget* box = nullptr;
        testsupport::waitUntil([&] { return (box = QApplication::activeModalWidget()) != nullptr; },
                               std::chrono::seconds(2), std::chrono::milliseconds(10));
        // A failed ASSERT here leaves only this lambda, so `inspect` doesn't run and the test body
        // goes on.
        ASSERT_NE(box, nullptr);
        inspect(box);
    });
}

// Sorted, because the order of the buttons in a box depends on the platform's layout. The texts
// keep their mnemonic mark, as in "&Yes".
QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) out << b->text();
    out.sort();
    return out;
}

}  // namespace

TEST(MessageBoxes, PlainInformationAndErrorBoxes) {
    QtMessenger m("murivex");
    struct Case {
        std::function<void()> show;
        QString caption;
        QMessageBox::Icon icon;
        QString text;
    };
    // The two error cases are a pair: the text without a full stop must gain one, and the text
    // that already ends in "INI." must not gain a second. The last case expects the "\n\r" pair to
    // become a single "\n".
    const Case cases[] = {
        {[&] { m.plain("Дык, у вас тут нету ничего!"); }, "murivex", QMessageBox::NoIcon,
         "Дык, у вас тут нету ничего!"},
        {[&] { m.information("Что-то не получилось..."); }, "Information", QMessageBox::Information,
         "Что-то не получилось..."},
        {[&] { m.platformError("Cannot open file /x/Fons.txt"); }, "murivex", QMessageBox::Critical,
         "Cannot open file /x/Fons.txt."},
        {[&] { m.platformError("Unable to write to murivex.INI."); }, "murivex",
         QMessageBox::Critical, "Unable to write to murivex.INI."},
        {[&] { m.plain("one\n\rtwo"); }, "murivex", QMessageBox::NoIcon, "one\ntwo"},
    };
    for (const Case& c : cases) {
        // Set at the end of the checks, so a box that never appeared, or an ASSERT that left the
        // lambda early, still fails the case after `show` returns.
        bool seen = false;
        whenModalShows([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), c.caption);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->text(), c.text);
            EXPECT_EQ(buttonTexts(box), QStringList{"OK"});
            seen = true;
            QTest::keyClick(box, Qt::Key_Escape);  // Esc closes it as OK does
        });
        // Returns only when the box has closed, which keeps `c` and `seen` alive for the lambda
        // that refers to them.
        c.show();
        EXPECT_TRUE(seen) << c.text.toStdString();
    }
}

TEST(MessageBoxes, ConfirmationAnswersYesOnlyForYes) {
    QtMessenger m("murivex");
    struct Case {
        int key;  // what the user does
        bool expected;
    };
    // Return presses the default button, hence true; Esc must count as a refusal.
    for (Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
        whenModalShows([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Confirm");
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(buttonTexts(box), (QStringList{"&No", "&Yes"}));
            EXPECT_EQ(box->defaultButton()->text(), "&Yes");
            QTest::keyClick(box, static_cast<Qt::Key>(c.key));
        });
        EXPECT_EQ(m.confirm("Вы уверены, что хотите очистить список?"), c.expected);
    }
    whenModalShows([](QWidget* w) { w->close(); });  // the close box is not Yes
    EXPECT_FALSE(m.confirm("?"));
}

// The three-button question: Yes stays the default, Esc is No, the third button is
// its own answer.
TEST(MessageBoxes, AThreeButtonConfirmationTellsEachButtonApart) {
    using Choice = murivex::Messenger::Choice;
    QtMessenger m("murivex");
    struct Case {
        const char* press;  // the button's text; nullptr: Return; "": Esc
        Choice expected;
    };
    // Esc and a click on "&No" must give the same answer, while the third button must not be
    // folded into either.
    for (Case c : {Case{nullptr, Choice::yes}, Case{"", Choice::no},
                   Case{"Нет, последнюю картинку", Choice::other}, Case{"&No", Choice::no}}) {
        whenModalShows([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Confirm");
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            QStringList texts = buttonTexts(box);
            texts.sort();
            EXPECT_EQ(texts, (QStringList{"&No", "&Yes", "Нет, последнюю картинку"}));
            EXPECT_EQ(box->defaultButton()->text(), "&Yes");
            // The null test has to come first, since the next branch reads the first character of
            // the string.
            if (!c.press) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (!*c.press) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                // The match is on the whole text, mnemonic mark included: "No" without it would
                // press nothing and leave the box open.
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QString::fromUtf8(c.press)) b->click();
            }
        });
        EXPECT_EQ(m.confirmOr("Включить?", "Нет, последнюю картинку"), c.expected)
            << (c.press ? c.press : "Return");
    }
}

TEST(MessageBoxes, InputBoxHandsBackOnlyOnOkAndHoldsAt255Characters) {
    QtMessenger m("murivex");
    whenModalShows([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Изменить путь");
        auto* edit = w->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "/old");
        // The whole old path is selected, so typing at once replaces it.
        EXPECT_EQ(edit->selectedText(), "/old");
        EXPECT_EQ(edit->maxLength(), 255);
        edit->setText("/new");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // Return in the edit accepts the box, and the edited text comes back rather than the initial
    // one.
    EXPECT_EQ(m.input("Изменить путь", "", "/old"), std::optional<std::string>("/new"));
    whenModalShows([](QWidget* w) {
        w->findChild<QLineEdit*>()->setText("/changed");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The edit was changed before Esc, so this shows that the change is dropped and that a cancel
    // is an empty optional, not an empty string.
    EXPECT_EQ(m.input("Изменить путь", "", "/old"), std::nullopt);
}

TEST(MessageBoxes, EveryBoxShowsCentredOnTheScreenAtItsFinalSize) {
    // A message box lays itself out again as it shows: the place is worked out for the
    // size it shows at, one line or several, short or long.
    QtMessenger m("murivex");
    const std::string about =
        "Murivex v. 5.5\nАвтор: команда Murivex.\nПрограмма распространяется как есть, "
        "исходные тексты можно получить у автора.\nСвязь: через трекер задач проекта Murivex.";
    const std::pair<const char*, std::function<void()>> boxes[] = {
        {"one short line", [&] { m.plain("Дык, у вас тут нету ничего!"); }},
        {"four long lines", [&] { m.plain(about); }},
        {"a confirmation", [&] { m.confirm("Вы уверены, что хотите очистить список?"); }},
        {"an error", [&] { m.platformError("Cannot open file /x/Fons.txt"); }},
        {"an input box", [&] { m.input("Изменить путь", "Путь:", "/home/u/Pictures"); }},
    };
    // The available area leaves out panels and docks, so its centre can differ from that of the
    // full screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& [what, show] : boxes) {
        SCOPED_TRACE(what);
        QRect shown;
        whenModalShows([&](QWidget* box) {
            // Copied while the box is still open, with the window frame counted in.
            shown = box->frameGeometry();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        show();
        // A default QRect is empty, so this stops the test if the box was never measured.
        ASSERT_FALSE(shown.isEmpty());
        // One pixel of slack for integer halving: on a screen 800 wide the centre is 399, and a
        // box 301 wide placed at 249 or 250 has its centre at 399 or 400.
        EXPECT_LE(std::abs(shown.center().x() - screen.center().x()), 1) << shown.x();
        EXPECT_LE(std::abs(shown.center().y() - screen.center().y()), 1) << shown.y();
    }
}
