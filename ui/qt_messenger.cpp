// SPDX-License-Identifier: MIT
#include "ui/qt_messenger.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "platform/system/error.h"
#include "ui/placement.h"

namespace murivex {

// Turns each request for a message into a modal Qt dialog and gives back the user's answer.
// Message text is first decoded from UTF-8 here, with every LF CR pair becoming one LF, so that
// the label width can later be measured line by line. The message boxes share one route, which
// widens the label and then blocks until a button is pressed; the text input dialog runs by itself
// without that step.
QString displayText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    return s;
}

namespace {

// A message box wraps any line longer than about 500 pixels, even inside a
// word ("-random_and_quit" breaks after its hyphen). Its lines are kept whole
// instead, as long as the screen is wide enough for them.
void keepLinesWhole(QMessageBox& box) {
    // This is the object name Qt gives the box's text label. If no such child is found, the box
    // keeps Qt's own wrapping.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!label || !screen) return;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : box.text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The widest box QMessageBox allows on this screen, less room for its icon and margins.
    const int screenWidth = screen->availableGeometry().width();
    // On a 1280-pixel screen this gives min(800, 1000) = 800, so the label gets at most 680; at
    // 1920 it gives 1000 and 880. A line wider than that still wraps.
    const int widestBox = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    // Only the minimum is set, so a short text asks for little: a widest line of 300 pixels gives
    // 302.
    label->setMinimumWidth(std::min(widest + 2, widestBox - 120));
}

int runBox(QMessageBox& box) {
    keepLinesWhole(box);
    return box.exec();
}

// No icon or an icon, one "OK" button that Enter and Esc both press.
void okBox(const QString& caption, QMessageBox::Icon icon, const QString& text) {
    ScreenCentred<QMessageBox> box(icon, caption, text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    runBox(box);
}

}  // namespace

void QtMessenger::plain(const std::string& text) {
    okBox(title_, QMessageBox::NoIcon, displayText(text));
}

void QtMessenger::information(const std::string& text) {
    okBox(QStringLiteral("Information"), QMessageBox::Information, displayText(text));
}

bool QtMessenger::confirm(const std::string& text) {
    ScreenCentred<QMessageBox> box(QMessageBox::Question, QStringLiteral("Confirm"),
                                   displayText(text), QMessageBox::NoButton);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    runBox(box);
    // Esc and the window's close button count as the escape button, so only a press of "Yes"
    // returns true.
    return box.clickedButton() == yes;
}

Messenger::Choice QtMessenger::confirmOr(const std::string& text, const std::string& other) {
    ScreenCentred<QMessageBox> box(QMessageBox::Question, QStringLiteral("Confirm"),
                                   displayText(text), QMessageBox::NoButton);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    // The caption goes through displayText like any message; an ampersand in it marks the shortcut
    // key, as in "&Yes".
    QPushButton* alternative = box.addButton(displayText(other), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    runBox(box);
    if (box.clickedButton() == yes) return Choice::yes;
    // Whatever is neither of the first two buttons, Esc included, comes back as no.
    return box.clickedButton() == alternative ? Choice::other : Choice::no;
}

std::optional<std::string> QtMessenger::input(const std::string& caption, const std::string& prompt,
                                              const std::string& initial) {
    ScreenCentred<QInputDialog> dialog;
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(displayText(caption));
    dialog.setLabelText(displayText(prompt));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    QString start = QString::fromUtf8(initial.data(), static_cast<qsizetype>(initial.size()));
    // The limit counts UTF-16 units, not bytes: of a 300-unit start text the first 255 are
    // offered.
    dialog.setTextValue(start.left(255));
    // The line edit belongs to the dialog's text mode, so it is looked up after the mode and value
    // are set. Selecting everything lets the first key typed replace the old text.
    if (QLineEdit* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    // Cancelling gives nothing, while accepting an emptied field gives an empty string; callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

void QtMessenger::platformError(const std::string& message) {
    okBox(title_, QMessageBox::Critical, displayText(platformErrorText(message)));
}

}  // namespace murivex
