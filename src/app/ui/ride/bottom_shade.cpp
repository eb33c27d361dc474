/*
 * Fills the area, measured from the painter's origin, with one vertical black gradient.
 */
#include "ui/ride/bottom_shade.h"

#include <QLinearGradient>
#include <QPainter>

namespace kestrovel {

void paintBottomShade(QPainter& painter, QSizeF area)
{
    // Runs upwards, so stop 0 is the bottom edge.
    QLinearGradient gradient(0, area.height(), 0, 0);
    gradient.setColorAt(0, QColor(0, 0, 0, 140));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRectF(QPointF(0, 0), area), gradient);
}

} // namespace kestrovel
