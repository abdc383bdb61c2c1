// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStringList>

class QWidget;

namespace murivex::style {

inline const QColor kWindowColour(152, 232, 121);
inline const QColor kListColour(206, 255, 217);
inline const QColor kNavy(0, 0, 128);

// Font families with their nearest free stand-ins (Liberation has Arial's metrics).
inline const QStringList kSansFamilies{"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                                       "Arial"};
inline const QStringList kArialFamilies{"Arial", "Liberation Sans"};
// Comic Neue has no Cyrillic letters: a Russian name takes them from Liberation Sans, at
// the size of the rest of the row, rather than from whatever the system falls back to.
inline const QStringList kComicFamilies{"Comic Sans MS", "Comic Neue", "Liberation Sans"};

// A font of the first family the system has, at a point size.
QFont font(const QStringList& families, int pointSize, bool bold = false);
void paintBackground(QWidget* widget, const QColor& colour);
// The caption colour of an enabled widget; disabled, it keeps the disabled colour.
void setTextColour(QWidget* widget, const QColor& colour);
// A disabled caption in the system's grey for disabled text, darkened (or
// lightened) just enough to read as ordinary text on `background` (4.5:1 contrast).
void setDisabledTextColour(QWidget* widget, const QColor& background);
// WCAG contrast ratio of two colours, from 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The small picture on "Панель нафиг": an arrow pointing right, out of the window.
QIcon hidePanelIcon();
// The program's icon drawn small (where the icon theme has none): a screen of sky in the
// window's green frame.
QIcon programIcon();

}  // namespace murivex::style
