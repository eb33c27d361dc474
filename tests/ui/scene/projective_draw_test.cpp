#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/projective_draw.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kestrovel {
namespace {

// A rider-sized figure on a transparent ground: a shaded ellipse with a white patch and a hard outline.
QImage figure(QSize size = QSize(280, 448))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, size.width(), size.height());
    shade.setColorAt(0, QColor(230, 40, 20));
    shade.setColorAt(0.5, QColor(20, 200, 90));
    shade.setColorAt(1, QColor(30, 60, 240));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(size.width() * 0.07, 2, size.width() * 0.86, size.height() - 4));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(size.width() * 0.36, size.height() * 0.13, size.width() * 0.29, size.height() * 0.09));
    return image;
}

// A smooth, fully opaque picture: position errors show as small level differences, not outline jumps.
QImage smoothPicture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const double a = 0.5 + 0.5 * std::sin(x * 0.05) * std::cos(y * 0.03);
            image.setPixel(x, y, qRgba(int(255 * a), int(255 * (1 - a)), int(128 + 100 * std::sin(y * 0.04)), 255));
        }
    }
    return image;
}

// The largest channel difference.
int difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// What each out pixel should be, computed directly in double precision: the exact sample point, the four texels round
// it, weights in 1/256 steps. Points without all four texels inside are transparent.
QImage exactBilinear(const QImage& source, const QTransform& sourceToOut, QSize outSize)
{
    QImage out(outSize, QImage::Format_ARGB32_Premultiplied);
    const QTransform m = sourceToOut.inverted();
    for (int j = 0; j < outSize.height(); ++j) {
        for (int i = 0; i < outSize.width(); ++i) {
            const QPointF p = m.map(QPointF(i + 0.5, j + 0.5)) - QPointF(0.5, 0.5);
            if (p.x() < 0 || p.y() < 0 || p.x() >= source.width() - 1 || p.y() >= source.height() - 1) {
                out.setPixel(i, j, 0);
                continue;
            }
            const int x = int(p.x());
            const int y = int(p.y());
            const double fx = std::floor((p.x() - x) * 256) / 256;
            const double fy = std::floor((p.y() - y) * 256) / 256;
            // The premultiplied bits are what is filtered (pixel() would read them back unpremultiplied).
            const auto* bits = reinterpret_cast<const QRgb*>(source.constBits());
            const qsizetype stride = source.bytesPerLine() / 4;
            const auto texel = [&](int tx, int ty) { return bits[ty * stride + tx]; };
            const auto premultiplied = [&](auto get) {
                const double top = get(texel(x, y)) * (1 - fx) + get(texel(x + 1, y)) * fx;
                const double bottom = get(texel(x, y + 1)) * (1 - fx) + get(texel(x + 1, y + 1)) * fx;
                return int(std::lround(top * (1 - fy) + bottom * fy));
            };
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(j));
            row[i] = qRgba(
                premultiplied([](QRgb c) { return qRed(c); }), premultiplied([](QRgb c) { return qGreen(c); }),
                premultiplied([](QRgb c) { return qBlue(c); }), premultiplied([](QRgb c) { return qAlpha(c); }));
        }
    }
    return out;
}

// The sprite's turn (perspective yaw, then lean) about the bottom centre of a sprite-sized box, with the picture scaled
// and placed in it.
QTransform spriteTurn(double yaw, double lean, double scale = 1.0)
{
    const QRectF box(0, 0, 360, 460);
    return QTransform::fromScale(scale, scale) * QTransform::fromTranslate(40, 12)
         * CyclistSprite::spriteTransform(box, 0.0, yaw, lean);
}

struct Turn {
    double yaw;
    double lean;
    double scale;
};

const Turn kTurns[] = {{0.0, 0.0, 1.0},   {-0.33, 0.04, 1.0}, {0.33, 0.0, 1.0},
                       {0.6, -0.08, 1.0}, {-0.05, 0.0, 0.63}, {0.2, 0.1, 1.37}};

// Every path (four at a time, one at a time near the edges) lands where the transform says, within the stepping of the
// sample point between exact ones.
TEST(DrawProjected, SamplesWhereTheTransformSays)
{
    const QImage source = smoothPicture(QSize(203, 301));
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(testing::Message() << "yaw " << turn.yaw << " lean " << turn.lean << " scale " << turn.scale);
        const QTransform t = spriteTurn(turn.yaw, turn.lean, turn.scale);
        QImage out(360, 460, QImage::Format_ARGB32_Premultiplied);
        out.fill(QColor(1, 2, 3));
        drawProjected(out, source, t);
        const QImage expected = exactBilinear(source, t, out.size());
        int worst = 0;
        int inside = 0;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb want = reinterpret_cast<const QRgb*>(expected.constScanLine(y))[x];
                const QRgb got = reinterpret_cast<const QRgb*>(out.constScanLine(y))[x];
                // Right at the picture's border the stepped point may fall either side; anything else must agree.
                if ((want == 0) != (got == 0))
                    continue;
                inside += want != 0 ? 1 : 0;
                worst = std::max(worst, difference(want, got));
            }
        }
        EXPECT_GT(inside, 20000);
        EXPECT_LE(worst, 2);
    }
}

// Against the painter's own projective draw of the same turn: the same place and size, only the filtering of the hard
// outline differing.
TEST(DrawProjected, MatchesThePainterDraw)
{
    const QImage picture = figure();
    const QRectF box(0, 0, 360, 460);
    const QRectF target(40, 12, 280, 448);
    for (const Turn& turn : kTurns) {
        if (turn.scale != 1.0)
            continue;
        SCOPED_TRACE(testing::Message() << "yaw " << turn.yaw << " lean " << turn.lean);
        QImage reference(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(CyclistSprite::spriteTransform(box, 0.0, turn.yaw, turn.lean));
            p.drawImage(target, picture);
        }
        QImage resampled(reference.size(), QImage::Format_ARGB32_Premultiplied);
        drawProjected(resampled, picture, spriteTurn(turn.yaw, turn.lean), opaqueRows(picture));
        int worst = 0;
        int over = 0;
        long long total = 0;
        for (int y = 0; y < reference.height(); ++y) {
            for (int x = 0; x < reference.width(); ++x) {
                const int d = difference(reference.pixel(x, y), resampled.pixel(x, y));
                worst = std::max(worst, d);
                over += d > 8 ? 1 : 0;
                total += d;
            }
        }
        EXPECT_LE(worst, 40);
        EXPECT_LT(over, reference.width() * reference.height() / 200);
        EXPECT_LT(double(total) / (reference.width() * reference.height()), 0.2);
    }
}

// Skipping what can only see transparent texels changes nothing: the same bits with and without the opaque rows, for
// pictures with gaps, holes and empty rows, turned every way.
TEST(DrawProjected, SkippingTransparentStretchesChangesNothing)
{
    QImage picture = figure(QSize(120, 200));
    {
        QPainter p(&picture);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(QRect(0, 90, 120, 6), Qt::transparent); // empty rows
        p.fillRect(QRect(50, 120, 20, 80),
                   Qt::transparent); // a gap between the legs
    }
    const std::vector<OpaqueRow> rows = opaqueRows(picture);
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(testing::Message() << "yaw " << turn.yaw << " lean " << turn.lean << " scale " << turn.scale);
        const QTransform t = spriteTurn(turn.yaw, turn.lean, turn.scale);
        QImage full(300, 330, QImage::Format_ARGB32_Premultiplied);
        QImage skipping(full.size(), QImage::Format_ARGB32_Premultiplied);
        skipping.fill(Qt::red);
        drawProjected(full, picture, t);
        drawProjected(skipping, picture, t, rows);
        EXPECT_EQ(full, skipping);
    }
}

TEST(DrawProjected, OpaqueRowsSpanFirstToLastVisiblePixel)
{
    QImage picture(6, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    picture.setPixel(1, 0, qRgba(10, 0, 0, 10));
    picture.setPixel(4, 0, qRgba(0, 0, 0, 255));
    picture.setPixel(5, 2, qRgba(0, 0, 0, 1));
    picture.setPixel(0, 3, qRgba(0, 0, 0, 255));
    picture.setPixel(5, 3, qRgba(0, 0, 0, 255));
    const std::vector<OpaqueRow> expected{{1, 5}, {}, {5, 6}, {0, 6}};
    EXPECT_EQ(opaqueRows(picture), expected);
}

// Inputs it cannot draw from leave a cleared picture, never a crash or stale pixels.
TEST(DrawProjected, ClearsWhatItCannotDraw)
{
    const QImage picture = figure(QSize(40, 60));
    struct Case {
        const char* name;
        QImage source;
        QTransform transform;
    };
    const Case cases[] = {
        {"flattened", picture, QTransform(1, 0, 0, 0, 0, 0, 0, 0, 1)},
        {"behind the eye", picture, QTransform(1, 0, 0.5, 0, 1, 0, 0, 0, -100)},
        {"not a number", picture, QTransform(std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1)},
        {"one texel", picture.copy(0, 0, 1, 1), QTransform()},
        {"not premultiplied", picture.convertToFormat(QImage::Format_ARGB32), QTransform()},
        {"no picture", QImage(), QTransform()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage out(50, 70, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::red);
        drawProjected(out, c.source, c.transform, opaqueRows(c.source));
        QImage cleared(out.size(), out.format());
        cleared.fill(Qt::transparent);
        EXPECT_EQ(out, cleared);
    }
}

} // namespace
} // namespace kestrovel
