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

// A font of the first family the system has, at a point size.
QFont font(const QStringList& families, int pointSize, bool bold = false);
void paintBackground(QWidget* widget, const QColor& colour);
void setTextColour(QWidget* widget, const QColor& colour);
// The small picture on "Панель нафиг": an arrow pointing right, out of the window.
QIcon hidePanelIcon();

}  // namespace murivex::style
