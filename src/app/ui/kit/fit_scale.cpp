/*
 * Fits content into a box by scale and alignment; fitTransform combines fitScale and alignedRect
 * into one transform.
 */
#include "ui/kit/fit_scale.h"

#include <algorithm>

namespace kestrovel {

double fitScale(QSizeF content, QSizeF box)
{
    if (content.width() <= 0 || content.height() <= 0)
        return 1.0;
    // A negative box side counts as 0, so the scale never turns negative.
    const double sx = std::max(0.0, box.width()) / content.width();
    const double sy = std::max(0.0, box.height()) / content.height();
    return std::min({1.0, sx, sy});
}

QPointF alignedPoint(const QRectF& box, QPointF alignment)
{
    return box.center() + QPointF(alignment.x() * box.width() / 2, alignment.y() * box.height() / 2);
}

QRectF alignedRect(QSizeF size, const QRectF& box, QPointF alignment)
{
    // Maps alignment -1..1 to a 0..1 share of the free width: 40 in a box of 100 at alignment 1
    // starts 60 in.
    const double x = box.left() + (box.width() - size.width()) * (1 + alignment.x()) / 2;
    const double y = box.top() + (box.height() - size.height()) * (1 + alignment.y()) / 2;
    return {QPointF(x, y), size};
}

QTransform fitTransform(QSizeF content, const QRectF& box, QPointF alignment)
{
    const double scale = fitScale(content, box.size());
    const QRectF placed = alignedRect(content * scale, box, alignment);
    // Points are scaled first and then moved, so the offset itself stays unscaled.
    return QTransform::fromTranslate(placed.left(), placed.top()).scale(scale, scale);
}

} // namespace kestrovel
