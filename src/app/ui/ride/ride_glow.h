#pragma once

#include "ui/kit/gaussian_blur.h"

#include <QColor>
#include <QFont>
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

// The soft shadow of `text` drawn in `font` at the left of `box`, centred in its height, built from one kept shadow
// per character: a readout that changes every second then blurs nothing new once its digits have been seen.
void paintTextShadow(QPainter& painter, BlurCache* cache, const QRectF& box, const QFont& font, const QString& text,
                     double sigma, double opacity);

} // namespace kestrovel
