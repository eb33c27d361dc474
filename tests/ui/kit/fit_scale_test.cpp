/*
 * Checks the arithmetic that shrinks content into a box and places it there, and the curve that
 * eases a motion past its end value. Sizes go through fitScale as a table, placements are compared
 * with rectangles worked out by hand, and fitTransform is checked by mapping two opposite corners.
 * The easing tests cover both ends, out-of-range and NaN input, and the height of the overshoot.
 */
#include "ui/kit/easing.h"
#include "ui/kit/fit_scale.h"

#include <QEasingCurve>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;

namespace {

TEST(FitScale, ScalesDownOnlyAndByTheTighterSide)
{
    struct Case {
        QSizeF content;
        QSizeF box;
        double scale;
    };
    const Case cases[] = {
        {{200, 100}, {400, 300}, 1.0}, // fits: never enlarged
        {{200, 100}, {100, 300}, 0.5}, // too wide
        {{200, 100}, {400, 25}, 0.25}, // too tall
        {{200, 100}, {100, 25}, 0.25}, // both: the tighter one
        {{200, 100}, {200, 100}, 1.0}, // exact
        {{0, 100}, {10, 10}, 1.0},     // empty content
        {{200, 100}, {-5, 50}, 0.0},   // no room at all
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(fitScale(c.content, c.box), c.scale) << c.content.width() << "x" << c.content.height();
}

TEST(FitScale, AlignmentPlacesTheChildAsFractionsOfTheSpareRoom)
{
    const QRectF box(10, 20, 400, 300);
    // An alignment runs from -1 (left or top) to 1 (right or bottom). The spare room here is 300
    // by 250, so 0 puts the left edge at 10 + 150 and the top at 20 + 125.
    EXPECT_EQ(alignedRect({100, 50}, box, {0, 0}), QRectF(160, 145, 100, 50));
    EXPECT_EQ(alignedRect({100, 50}, box, {-1, -1}), QRectF(10, 20, 100, 50));
    EXPECT_EQ(alignedRect({100, 50}, box, {1, 1}), QRectF(310, 270, 100, 50));
    // The medal notice stands at 72 % of the half-height above the centre.
    EXPECT_DOUBLE_EQ(alignedRect({100, 50}, box, {0, -0.72}).top(), 20 + 250 * 0.28 / 2);
    // A point has no size, so the fractions apply to half the box, 200 by 150, from its centre at
    // (210, 170).
    EXPECT_EQ(alignedPoint(box, {-0.35, -0.4}), QPointF(210 - 70, 170 - 60));
}

TEST(FitScale, FitTransformScalesThenPlaces)
{
    // The width decides: 200 / 400 = 0.5 gives 200 by 50, and half of the 150 left over puts the
    // top at 75.
    const QTransform t = fitTransform({400, 100}, QRectF(0, 0, 200, 200), {0, 0});
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(0, 75));
    EXPECT_EQ(t.map(QPointF(400, 100)), QPointF(200, 125));
}

TEST(OvershootEase, StartsAtZeroEndsAtOneAndOvershootsInBetween)
{
    EXPECT_DOUBLE_EQ(overshootEase(0), 0);
    EXPECT_DOUBLE_EQ(overshootEase(1), 1);
    EXPECT_DOUBLE_EQ(overshootEase(-1), 0);
    EXPECT_DOUBLE_EQ(overshootEase(2), 1);
    EXPECT_DOUBLE_EQ(overshootEase(std::numeric_limits<double>::quiet_NaN()), 0);
    double peak = 0;
    for (int i = 0; i <= 1000; ++i)
        peak = std::max(peak, overshootEase(i / 1000.0));
    EXPECT_NEAR(peak, 1.0998, 0.0005);
    // The same curve as Qt's OutBack, so widget animations may use either.
    const QEasingCurve qt(QEasingCurve::OutBack);
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9})
        EXPECT_NEAR(overshootEase(t), qt.valueForProgress(t), 1e-6) << t;
}

TEST(OvershootEase, OpacityIsHeldWithinZeroAndOne)
{
    EXPECT_DOUBLE_EQ(clampedOpacity(1.08), 1.0);
    EXPECT_DOUBLE_EQ(clampedOpacity(-0.1), 0.0);
    EXPECT_DOUBLE_EQ(clampedOpacity(0.55), 0.55);
    EXPECT_DOUBLE_EQ(clampedOpacity(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

} // namespace
