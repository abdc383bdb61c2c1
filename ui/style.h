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
inline const QStringList kComicFamilies{"Comic Sans MS", "Comic Neue"};

// A font of the first family the system has, at a point size.
QFont font(const QStringList& families, int pointSize, bool bold = false);
void paintBackground(QWidget* widget, const QColor& colour);
void setTextColour(QWidget* widget, const QColor& colour);
// The small picture on "Панель нафиг": an arrow pointing right, out of the window.
QIcon hidePanelIcon();

}  // namespace murivex::style
