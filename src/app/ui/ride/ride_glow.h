#pragma once

#include "ui/kit/gaussian_blur.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace kestrovel {

// A soft shadow: what `draw` paints (in its own colours, usually black) inside `box`, blurred by `sigma` and laid
// down at `opacity`. The blurred picture is kept in `cache` under `key` when given; the key must name what `draw`
// paints.
void paintSoftShadow(QPainter& painter, BlurCache* cache, const QString& key, const QRectF& box, double sigma,
                     double opacity, const std::function<void(QPainter&)>& draw);

} // namespace kestrovel
