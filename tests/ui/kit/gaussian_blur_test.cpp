/*
 * Compares gaussianBlur with a slow, direct two-dimensional blur and checks the cache that keeps
 * blurred pictures. A random picture goes through both blurs and the largest channel difference is
 * bounded; a single dot and a flat area then pin down symmetry, reach and the fading edges. The
 * cache test counts how often its source callback runs to tell hits from misses.
 */
#include "ui/kit/gaussian_blur.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;

namespace {

// A straightforward two-dimensional Gaussian, to check the separable one against.
QImage referenceBlur(const QImage& source, double sigma)
{
    // Three sigma on each side, rounded up: sigma 0.7 gives 3, a kernel of 7 by 7 pixels.
    const int radius = int(std::ceil(3 * sigma));
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    // The sum covers the whole kernel, including positions that later fall outside the picture.
    // Those positions add nothing to a pixel, so edges fade towards transparent instead of being
    // scaled back up.
    double norm = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            norm += std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= source.width() || sy >= source.height())
                        continue;
                    // For this premultiplied format pixel() returns the stored values and
                    // setPixel() stores them as given, so the weights apply to premultiplied
                    // channels and clear pixels lend no colour.
                    const QRgb px = source.pixel(sx, sy);
                    const double w = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) / norm;
                    a += w * qAlpha(px);
                    r += w * qRed(px);
                    g += w * qGreen(px);
                    b += w * qBlue(px);
                }
            }
            out.setPixel(x, y,
                         qRgba(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)), int(std::lround(a))));
        }
    }
    return out;
}

// Walks the size of `a`, so `b` must be at least as large.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

TEST(GaussianBlur, MatchesTheTwoDimensionalGaussian)
{
    QImage source(40, 30, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed gives the same picture on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // A premultiplied channel may not exceed its alpha, hence the bound of a + 1: an alpha
            // of 100 allows channels from 0 to 100.
            const int a = int(random.bounded(256));
            source.setPixel(
                x, y, qRgba(int(random.bounded(a + 1)), int(random.bounded(a + 1)), int(random.bounded(a + 1)), a));
        }
    }
    // The reference radii are 3, 6 and 15. The last kernel is 31 pixels high against a picture of
    // 30, so the edge handling is tested at every pixel.
    for (double sigma : {0.7, 2.0, 5.0}) {
        SCOPED_TRACE(sigma);
        EXPECT_LE(maxChannelDifference(gaussianBlur(source, sigma), referenceBlur(source, sigma)), 2);
    }
}

TEST(GaussianBlur, SpreadsAPointSymmetricallyAndKeepsAFlatAreaExact)
{
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(20, 20, qRgba(255, 255, 255, 255));
    // The radius is 9 and the dot lies 20 pixels from each edge, so no edge disturbs the symmetry.
    // Row 30 is 10 pixels away, just out of reach.
    const QImage spread = gaussianBlur(dot, 3.0);
    EXPECT_EQ(spread.pixel(23, 20), spread.pixel(17, 20));
    EXPECT_EQ(spread.pixel(23, 20), spread.pixel(20, 23));
    EXPECT_GT(qAlpha(spread.pixel(20, 20)), qAlpha(spread.pixel(23, 20)));
    EXPECT_EQ(qAlpha(spread.pixel(20, 30)), 0) << "beyond 3 sigma nothing arrives";

    QImage flat(30, 30, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 100, 50));
    // The radius is 6, so the kernel around (15, 15) lies wholly inside the flat area and its
    // weights must add up to one; at the corner most of it lies outside.
    const QImage blurred = gaussianBlur(flat, 2.0);
    EXPECT_EQ(blurred.pixel(15, 15), flat.pixel(15, 15));
    EXPECT_LT(qAlpha(blurred.pixel(0, 0)), 255) << "outside the image counts as transparent";

    EXPECT_EQ(gaussianBlur(flat, 0).pixel(0, 0), flat.pixel(0, 0)) << "sigma 0 copies";
}

TEST(BlurCache, DrawsTheSourceOnlyOnAMissAndKeepsTheMostRecent)
{
    // Room for two entries. "a" at 1.0 is drawn and then hit, "a" at 2.0 is the second draw, and
    // "b" is the third and pushes out "a" at 1.0, so asking for that again makes the fourth.
    BlurCache cache(2);
    int drawn = 0;
    auto source = [&drawn] {
        ++drawn;
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    };
    const QImage first = cache.blurred(QStringLiteral("a"), 1.0, source);
    const QImage again = cache.blurred(QStringLiteral("a"), 1.0, source);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(first, again);
    cache.blurred(QStringLiteral("a"), 2.0, source);
    EXPECT_EQ(drawn, 2) << "the sigma is part of the key";
    cache.blurred(QStringLiteral("b"), 1.0, source);
    EXPECT_EQ(cache.size(), 2);
    cache.blurred(QStringLiteral("a"), 1.0, source);
    EXPECT_EQ(drawn, 4) << "the least recently used entry was dropped";
    EXPECT_EQ(cache.misses(), 4);
}

} // namespace
