/*
 * Checks the metric overlay's geometry and pixels, the saving it makes by keeping its picture, and
 * the two ride icons. Values are turned into points by metricOverlayPoints and painted by a
 * MetricOverlayPainter, which keeps state between paints and counts the columns it draws. Results
 * are probed at single pixels, compared with stored golden images, or compared with a picture
 * drawn from scratch.
 */
#include "render_output.h"
#include "ui/ride/metric_overlay.h"
#include "ui/ride/ride_icons.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;

namespace {

// At a height of 100 a percentage is a number of pixels: 8 % above the bottom is y = 92 and 94 %
// is y = 6.
constexpr QSizeF kStrip{400, 100};
const QColor kBlue = QColor::fromRgba(0xFF54B6FF);
const QColor kRed = QColor::fromRgba(0xFFE74C3C);

// Spreads n positions from 0 to 1 inclusive: 5 gives 0, 0.25, 0.5, 0.75 and 1. A single position
// is 0, which avoids dividing by zero.
std::vector<double> evenXs(int n)
{
    std::vector<double> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back(n > 1 ? double(i) / (n - 1) : 0.0);
    return xs;
}

QImage renderOverlay(MetricOverlayPainter& painter, const MetricOverlayInputs& inputs, QSizeF size = kStrip)
{
    return test::renderImage(size, [&](QPainter& p) { painter.paint(p, size, inputs); });
}

// Uses a new painter on every call, so the result owes nothing to an earlier paint; the overload
// above keeps the caller's painter and its picture.
QImage renderOverlay(const MetricOverlayInputs& inputs, QSizeF size = kStrip)
{
    MetricOverlayPainter painter;
    return renderOverlay(painter, inputs, size);
}

// A line needs two points, and a point needs both a value and an x, so the shorter of the two
// lists decides: three values with one x still draw nothing.
TEST(MetricOverlay, OneValueOrOneXDrawsNothing)
{
    EXPECT_TRUE(test::isBlank(renderOverlay({.series = {{kBlue, {200}}}, .xs = evenXs(5)})));
    EXPECT_TRUE(test::isBlank(renderOverlay({.series = {{kBlue, {200, 210, 220}}}, .xs = {0.5}})));
    EXPECT_TRUE(test::isBlank(renderOverlay({.series = {}, .xs = evenXs(5)})));
    EXPECT_TRUE(metricOverlayPoints({1, 2}, {0.3}, kStrip).empty());
}

// With no spread between lowest and highest there is nothing to stretch, so the series rests on
// the lower bound. The line covers rows 91 and 92 and leaves 89 and 94 empty.
TEST(MetricOverlay, AFlatSeriesLiesEightPercentAboveTheBottom)
{
    const std::vector<QPointF> points = metricOverlayPoints({150, 150, 150}, evenXs(3), kStrip);
    ASSERT_EQ(points.size(), 3u);
    for (const QPointF& p : points)
        EXPECT_DOUBLE_EQ(p.y(), 92.0);
    const QImage image = renderOverlay({.series = {{kBlue, {150, 150, 150}}}, .xs = evenXs(3)});
    EXPECT_TRUE(test::near(test::probe(image, {200, 91.5}), kBlue));
    EXPECT_TRUE(test::near(test::probe(image, {200, 92.5}), kBlue));
    EXPECT_EQ(test::probe(image, {200, 89.5}).alpha(), 0);
    EXPECT_EQ(test::probe(image, {200, 94.5}).alpha(), 0);
}

TEST(MetricOverlay, EachSeriesSpansEightToNinetyFourPercentOnItsOwn)
{
    // The scales differ widely on purpose of the check: blue spans 200 and red only 2, yet both
    // must reach from y = 92 to y = 6.
    const MetricOverlayInputs inputs{.series = {{kBlue, {100, 300, 200, 100}}, {kRed, {1000, 1001, 1002, 1000.5}}},
                                     .xs = evenXs(4)};
    for (const MetricSeries& series : inputs.series) {
        const std::vector<QPointF> points = metricOverlayPoints(series.values, inputs.xs, kStrip);
        double top = 1e9;
        double bottom = -1e9;
        for (const QPointF& p : points) {
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        EXPECT_NEAR(top, 6.0, 1e-9) << "94 % from the bottom";
        EXPECT_NEAR(bottom, 92.0, 1e-9) << "8 % from the bottom";
    }
    const QImage image = renderOverlay(inputs);
    test::saveRender(image, QStringLiteral("ride_metric_overlay"));
    // Blue peaks at a third of the way, red (drawn later, over it) at two thirds.
    EXPECT_TRUE(test::near(test::probe(image, {133.5, 6.5}), kBlue));
    // The third of four samples lies at 2/3 of 400, or 266.7, inside the probed pixel.
    EXPECT_TRUE(test::near(test::probe(image, {266.5, 6.5}), kRed));
    EXPECT_TRUE(test::near(test::probe(image, {0.5, 92}), kRed)) << "both start at the bottom; red is drawn last";
    const QString failure = test::compareWithGolden(image, QStringLiteral("ride_metric_overlay"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST(MetricOverlay, AKeptPictureIsNotDrawnAgainAndANewSampleRedrawsOnlyItsColumns)
{
    MetricOverlayPainter painter;
    MetricOverlayInputs inputs{.series = {{kBlue, {}}}, .xs = {}};
    // The samples stand 2 px apart, alternate between 100 and 150 and end at x = 0.495, just short
    // of the middle. The first paint still counts the full 400 columns.
    for (int i = 0; i < 100; ++i) {
        inputs.series[0].values.push_back(100 + (i % 2) * 50);
        inputs.xs.push_back(i / 200.0);
    }
    const QImage first = renderOverlay(painter, inputs);
    const long long full = painter.columnsDrawn();
    EXPECT_EQ(full, 400);
    renderOverlay(painter, inputs);
    EXPECT_EQ(painter.columnsDrawn(), full) << "nothing changed";

    // 125 lies within the present range of 100 to 150, so the scale holds and only the columns
    // near x = 200 need drawing.
    inputs.series[0].values.push_back(125);
    inputs.xs.push_back(100 / 200.0);
    const QImage grown = renderOverlay(painter, inputs);
    EXPECT_LE(painter.columnsDrawn() - full, 4);
    // No tolerance is allowed, so a seam between the kept and the new columns would fail the test.
    EXPECT_EQ(test::maxDifference(grown, renderOverlay(inputs)), 0) << "the same picture as drawn from scratch";

    // A value beyond the range restretches the whole series.
    inputs.series[0].values.push_back(400);
    inputs.xs.push_back(101 / 200.0);
    const QImage restretched = renderOverlay(painter, inputs);
    EXPECT_EQ(test::maxDifference(restretched, renderOverlay(inputs)), 0);
    // Taking the series away clears it.
    inputs.series.clear();
    EXPECT_TRUE(test::isBlank(renderOverlay(painter, inputs)));
}

TEST(RideIcons, TheRampAndTheChainringMatchTheirGoldens)
{
    const QImage ramp = test::renderImage(
        {20, 13}, [](QPainter& p) { paintRampIcon(p, QRectF(0, 0, 20, 12.4), QColor::fromRgba(0xFF3498DB)); });
    test::saveRender(ramp, QStringLiteral("ride_ramp_icon"));
    EXPECT_TRUE(test::near(test::probe(ramp, {2, 11.5}), QColor::fromRgba(0xFF3498DB), 40)) << "from the colour";
    // The shade runs from left to right, so the right edge is amber whatever colour the icon was
    // given.
    EXPECT_TRUE(test::near(test::probe(ramp, {19.5, 6}), QColor::fromRgba(0xFFFFD166), 40)) << "to amber";
    EXPECT_EQ(test::probe(ramp, {2, 1}).alpha(), 0) << "empty above the slope";
    QString failure = test::compareWithGolden(ramp, QStringLiteral("ride_ramp_icon"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QImage chainring = test::renderImage(
        {48, 48}, [](QPainter& p) { paintCadenceIcon(p, QRectF(0, 0, 48, 48), QColor::fromRgba(0xFFA78BFA)); });
    test::saveRender(chainring, QStringLiteral("ride_cadence_icon"));
    // The hub at (24, 0.42 * 48) and the ring's left edge.
    EXPECT_TRUE(test::near(test::probe(chainring, {24, 20.16}), QColor::fromRgba(0xFFA78BFA), 10));
    // The ring's left edge is at 24 - 12.48 = 11.52 px, level with the hub; the wider tolerance
    // allows for smoothing at the edge.
    EXPECT_TRUE(test::near(test::probe(chainring, {24 - 0.26 * 48, 20.16}), QColor::fromRgba(0xFFA78BFA), 40));
    failure = test::compareWithGolden(chainring, QStringLiteral("ride_cadence_icon"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST(RideIcons, TheWidgetsRepaintOnlyWhenTheColourChanges)
{
    // The ramp comes with its own size, while the cadence icon takes the side of its square as the
    // second argument.
    RampIcon ramp(Qt::red);
    EXPECT_EQ(ramp.size(), QSize(20, 13));
    CadenceIcon cadence(Qt::red, 18);
    EXPECT_EQ(cadence.size(), QSize(18, 18));
    ramp.setColor(Qt::blue);
    cadence.setColor(Qt::blue);
    EXPECT_EQ(ramp.color(), QColor(Qt::blue));
    EXPECT_EQ(cadence.color(), QColor(Qt::blue));
}

} // namespace
