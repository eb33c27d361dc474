#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace kestrovel {

// The scale that fits `content` into `box` without ever enlarging it: 1 when it fits, else the smaller of the two
// ratios. Empty content scales by 1.
double fitScale(QSizeF content, QSizeF box);

// A point of `box` by alignment: (-1, -1) is the top-left corner, (0, 0) the centre, (1, 1) the bottom-right.
QPointF alignedPoint(const QRectF& box, QPointF alignment);
// Where a child of `size` stands inside `box` at `alignment`; it may overhang a box smaller than itself.
QRectF alignedRect(QSizeF size, const QRectF& box, QPointF alignment);

// Maps content of `content` size (drawn from its own origin) into `box`: scaled down to fit, then placed at
// `alignment`.
QTransform fitTransform(QSizeF content, const QRectF& box, QPointF alignment = {});

} // namespace kestrovel
