/*
 * Checks that a polyline stroked in vertical bands looks like the same line drawn in one stroke,
 * both when it is drawn at once and when it grows point by point on a kept layer. `jagged`
 * supplies the line and `single` the reference image.
 */
#include "render_output.h"
#include "ui/kit/banded_polyline.h"

#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

constexpr QSize kSize{400, 120};
// Slightly transparent, so a stretch painted twice at a band's edge would come out denser than in
// the single stroke.
const QPen kPen(QColor(236, 238, 241, 235), 1.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);

// A jagged line like a second-by-second power trace, with a stretch where it goes back to the left.
std::vector<QPointF> jagged()
{
    // A fixed seed gives the same line on each run.
    QRandomGenerator random(11);
    std::vector<QPointF> points;
    double x = 2;
    for (int i = 0; i < 600; ++i) {
        // The 39 steps back take x from about 188.6 to 169.1, so the line crosses bands it has
        // already left; it ends near 330, inside the 400 px image.
        x += i > 300 && i < 340 ? -0.5 : 0.62;
        points.emplace_back(x, 20 + random.bounded(80.0));
    }
    return points;
}

QImage single(const std::vector<QPointF>& points)
{
    return test::renderImage(kSize, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(kPen);
        p.drawPolyline(QPolygonF(QList<QPointF>(points.begin(), points.end())));
    });
}

TEST(BandedPolyline, BandsDrawWhatOneStrokeOfTheWholeLineDraws)
{
    const std::vector<QPointF> points = jagged();
    // The margin is half the pen's width plus one pixel, 1.9 px, so that the stroke's edge and its
    // smoothing count towards a band.
    BandedPolyline line(kSize.width(), kPen.widthF() / 2 + 1);
    for (QPointF p : points)
        line.append(p);
    const QImage banded = test::renderImage(
        kSize, [&](QPainter& p) { line.stroke(p, kPen, 0, line.bandCount() - 1, kSize.height(), false); });
    EXPECT_LE(test::maxDifference(banded, single(points)), 2);
}

TEST(BandedPolyline, PointsAddedLaterRedrawOnlyTheBandsTheyReach)
{
    const std::vector<QPointF> points = jagged();
    BandedPolyline line(kSize.width(), kPen.widthF() / 2 + 1);
    QImage layer(kSize, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [first, last] = line.append(points[i]);
        if (i == 0) {
            EXPECT_GT(first, last) << "one point reaches no band";
            continue;
        }
        // A step of 0.62 px with 1.9 px either side covers about 4.4 px, less than one 8 px band,
        // so it crosses one border at most.
        EXPECT_LE(last - first, 1) << "a short segment reaches one or two bands";
        QPainter painter(&layer);
        line.stroke(painter, kPen, first, last, kSize.height(), true);
    }
    EXPECT_LE(test::maxDifference(layer, single(points)), 2);
    // Bands 2 and 3 start at x = 16 and span 16 px together, which makes each band 8 px wide.
    EXPECT_EQ(line.bandRect(2, 3, kSize.height()), QRect(16, 0, 16, kSize.height()));
}

} // namespace
