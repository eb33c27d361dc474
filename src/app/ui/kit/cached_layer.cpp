/*
 * Measures a painter's device scale and prepares blank premultiplied images for CachedLayer,
 * keeping the old buffer when size and format match.
 */
#include "ui/kit/cached_layer.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

double deviceScale(const QPainter& painter)
{
    const QTransform t = painter.deviceTransform();
    // Length of the transformed horizontal unit vector, so rotation does not change it; the floor
    // keeps the scale above zero.
    return std::max(1e-3, std::hypot(t.m11(), t.m12()));
}

QImage transparentLayer(QSize pixels, double scale)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

void clearLayer(QImage& image, QSize pixels, double scale)
{
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = transparentLayer(pixels, scale);
        return;
    }
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
}

} // namespace kestrovel
