#include "ui/ride/ride_glow.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace kestrovel {

void paintSoftShadow(QPainter& painter, BlurCache* cache, const QString& key, const QRectF& box, double sigma,
                     double opacity, const std::function<void(QPainter&)>& draw)
{
    const double margin = std::ceil(3 * sigma);
    const QRectF padded = box.adjusted(-margin, -margin, margin, margin);
    // Whole pixels, so the same box always gives the same picture.
    const QPointF origin(std::floor(padded.left()), std::floor(padded.top()));
    const QSize pixels(int(std::ceil(padded.right() - origin.x())), int(std::ceil(padded.bottom() - origin.y())));
    if (pixels.isEmpty())
        return;
    const auto makeSource = [&] {
        QImage source(pixels, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        QPainter p(&source);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-origin);
        draw(p);
        return source;
    };
    const QString fullKey = QStringLiteral("%1@%2,%3,%4x%5")
                                .arg(key)
                                .arg(padded.left() - origin.x())
                                .arg(padded.top() - origin.y())
                                .arg(pixels.width())
                                .arg(pixels.height());
    const QImage shadow = cache ? cache->blurred(fullKey, sigma, makeSource) : gaussianBlur(makeSource(), sigma);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(origin, shadow);
    painter.restore();
}

} // namespace kestrovel
