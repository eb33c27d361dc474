/*
 * Paints blurred shadows and makes their pictures reusable between frames. paintSoftShadow renders
 * a drawing into an image of its own, blurs it, through the cache if there is one, and lays it
 * down at the wanted opacity. paintTextShadow splits a text into characters and calls it once for
 * each, with keys that do not depend on where the character stands.
 */
#include "ui/ride/ride_glow.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace kestrovel {

void paintSoftShadow(QPainter& painter, BlurCache* cache, const QString& key, const QRectF& box, double sigma,
                     double opacity, const std::function<void(QPainter&)>& draw)
{
    // A Gaussian has almost faded out three sigmas away, so this margin keeps the blur from being
    // cut at the edge. A sigma of 4 adds 12 on each side.
    const double margin = std::ceil(3 * sigma);
    const QRectF padded = box.adjusted(-margin, -margin, margin, margin);
    // Whole pixels, so the same box always gives the same picture.
    const QPointF origin(std::floor(padded.left()), std::floor(padded.top()));
    // For a box from 10.4 to 30.4 with sigma 4, the padded box runs from -1.6 to 42.4. The origin
    // becomes -2 and the width ceil(44.4) = 45.
    const QSize pixels(int(std::ceil(padded.right() - origin.x())), int(std::ceil(padded.bottom() - origin.y())));
    if (pixels.isEmpty())
        return;
    const auto makeSource = [&] {
        QImage source(pixels, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        QPainter p(&source);
        p.setRenderHint(QPainter::Antialiasing);
        // This shift lets draw() use the same coordinates as box.
        p.translate(-origin);
        draw(p);
        return source;
    };
    // The key adds the fraction lost by flooring and the picture's size. Moving a box by whole
    // pixels thus finds the same picture, while a subpixel shift gets its own.
    const QString fullKey = QStringLiteral("%1@%2,%3,%4x%5")
                                .arg(key)
                                .arg(padded.left() - origin.x())
                                .arg(padded.top() - origin.y())
                                .arg(pixels.width())
                                .arg(pixels.height());
    const QImage shadow = cache ? cache->blurred(fullKey, sigma, makeSource) : gaussianBlur(makeSource(), sigma);
    painter.save();
    // Opacity is applied when the picture is laid down, so it can change, as in a fade, without a
    // new blur. It multiplies the painter's own opacity.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(origin, shadow);
    painter.restore();
}

void paintTextShadow(QPainter& painter, BlurCache* cache, const QRectF& box, const QFont& font, const QString& text,
                     double sigma, double opacity)
{
    const QFontMetricsF metrics(font);
    const QString fontKey = font.key();
    double x = box.left();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QString glyph = text.mid(i, 1);
        const double advance = metrics.horizontalAdvance(glyph);
        // Each character's shadow is drawn in a box of its own at a whole-pixel offset, so one blurred picture
        // serves every place it appears.
        const QRectF own(0, 0, advance, box.height());
        // Only the drawing position is rounded, while x keeps its fraction, so the error does not
        // add up: advances of 8.4 put three characters at 0, 8 and 17.
        const QPointF at(std::round(x), std::round(box.top()));
        painter.save();
        painter.translate(at);
        // The key needs the font and the character but no colour, since the drawing is always
        // black.
        paintSoftShadow(painter, cache, fontKey + QLatin1Char('|') + glyph, own, sigma, opacity, [&](QPainter& p) {
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(own, Qt::AlignLeft | Qt::AlignVCenter, glyph);
        });
        painter.restore();
        x += advance;
    }
}

} // namespace kestrovel
