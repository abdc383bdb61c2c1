#include "ui/style.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace murivex::style {

QFont font(const QStringList& families, int pointSize, bool bold) {
    QFont f;
    f.setFamilies(families);
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

QIcon hidePanelIcon() {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 30));
    QPainterPath arrow;
    arrow.moveTo(1, 4);
    arrow.lineTo(6, 4);
    arrow.lineTo(6, 1);
    arrow.lineTo(11, 6);
    arrow.lineTo(6, 11);
    arrow.lineTo(6, 8);
    arrow.lineTo(1, 8);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return QIcon(pm);
}

}  // namespace murivex::style
