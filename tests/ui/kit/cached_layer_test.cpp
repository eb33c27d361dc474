/*
 * Checks a cache that keeps one drawn picture per key and size, using its draw counter and raw
 * pixel reads, and the helper that clears an image whose pixels may be shared.
 */
#include "ui/kit/cached_layer.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(CachedLayer, ANewKeyOfTheSameSizeRedrawsOnAnEmptiedBuffer)
{
    CachedLayer<int> layer;
    const QSizeF size(40, 30);
    // Only the address is kept, to compare with the second picture's buffer.
    const uchar* first
        = layer.get(1, size, 2.0, [&](QPainter& p) { p.fillRect(QRectF(0, 0, 40, 30), Qt::red); }).constBits();
    EXPECT_EQ(layer.draws(), 1);
    layer.get(1, size, 2.0, [](QPainter&) { FAIL() << "drawn again for the same key"; });
    EXPECT_EQ(layer.draws(), 1);

    const QImage& second = layer.get(2, size, 2.0, [&](QPainter& p) { p.fillRect(QRectF(0, 0, 10, 10), Qt::blue); });
    EXPECT_EQ(layer.draws(), 2);
    EXPECT_EQ(second.constBits(), first);
    EXPECT_EQ(second.size(), QSize(80, 60));
    EXPECT_EQ(second.devicePixelRatio(), 2.0);
    // The blue square covers device pixels 0 to 19 at ratio 2.0, while (60, 40) below lies in the
    // area that only the red picture filled.
    EXPECT_EQ(second.pixel(5, 5), QColor(Qt::blue).rgba());
    // Nothing of the earlier picture is left where the new one drew nothing.
    EXPECT_EQ(qAlpha(second.pixel(60, 40)), 0);

    // The key stays 2, so the size alone forces this redraw.
    const QImage& larger = layer.get(2, QSizeF(50, 30), 2.0, [](QPainter&) {});
    EXPECT_EQ(larger.size(), QSize(100, 60));
    EXPECT_EQ(qAlpha(larger.pixel(5, 5)), 0);
}

TEST(CachedLayer, ClearingAPictureHeldElsewhereLeavesThatCopyAlone)
{
    QImage image = transparentLayer(QSize(8, 8), 1.0);
    image.fill(Qt::green);
    const QImage held = image;
    clearLayer(image, QSize(8, 8), 1.0);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(held.pixel(1, 1), QColor(Qt::green).rgba());
}

} // namespace
