/*
 * Checks the pure size arithmetic behind the ride view. A window size goes into rideLayoutFor,
 * which picks a layout, and then into cockpitGeometry or sceneGeometry, which return the sizes and
 * positions for it. The tables hold sizes on both sides of each limit.
 */
#include "ui/workout_ride/ride_view_layout.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// Both limits are inclusive and both must hold: 560x460 gives the scene, while one pixel less on
// either side gives the cockpit. 400x900 shows that height cannot make up for width.
TEST(RideViewLayout, TheSceneNeedsAtLeast560By460)
{
    struct Case {
        QSizeF size;
        RideLayout layout;
    };
    const Case cases[] = {
        {{560, 459}, RideLayout::Cockpit}, {{560, 460}, RideLayout::Scene},   {{559, 460}, RideLayout::Cockpit},
        {{1920, 1080}, RideLayout::Scene}, {{400, 900}, RideLayout::Cockpit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rideLayoutFor(c.size), c.layout) << c.size.width() << "x" << c.size.height();
}

TEST(RideViewLayout, TheCockpitIsShortBelow560)
{
    const CockpitGeometry shortOne = cockpitGeometry({800, 559});
    EXPECT_TRUE(shortOne.isShort);
    EXPECT_FALSE(shortOne.telemetry);
    EXPECT_EQ(shortOne.gap, 6.0);
    EXPECT_EQ(shortOne.graphHeight, 72.0);
    const CockpitGeometry tall = cockpitGeometry({500, 560});
    EXPECT_FALSE(tall.isShort);
    EXPECT_TRUE(tall.telemetry);
    EXPECT_EQ(tall.gap, 12.0);
    EXPECT_EQ(tall.graphHeight, 100.0);
}

TEST(RideViewLayout, SceneGeometry)
{
    struct Case {
        QSizeF size;
        double graphHeight;
        double clusterWidth;
        double signWidth;
        double gaugesBand;
    };
    // At 600x200 the band would be 200 - 124 - 92 = -16, so it stops at 0. The sign widths fit W -
    // 400 capped at 460: 560 gives 160.
    const Case cases[] = {
        // G = clamp(0.16 H, 72, 120); C = clamp(0.42 W, 0, 280); band = H - 124 - (G + 20).
        {{1920, 1080}, 120, 280, 460, 1080 - 124 - 140},
        {{560, 460}, 73.6, 235.2, 160, 460 - 124 - 93.6},
        {{800, 400}, 72, 280, 400, 400 - 124 - 92},
        {{600, 200}, 72, 252, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        const SceneGeometry g = sceneGeometry(c.size, false, 68);
        EXPECT_DOUBLE_EQ(g.graphHeight, c.graphHeight);
        EXPECT_DOUBLE_EQ(g.clusterWidth, c.clusterWidth);
        // The cluster counts at 0.8 of its width: for 280 the graph starts at 224 + 32 = 256.
        EXPECT_DOUBLE_EQ(g.graph.left(), 0.8 * c.clusterWidth + 32);
        EXPECT_DOUBLE_EQ(g.graph.right(), c.size.width() - 8);
        EXPECT_DOUBLE_EQ(g.graph.bottom(), c.size.height() - 12);
        EXPECT_DOUBLE_EQ(g.sign.width(), c.signWidth);
        EXPECT_DOUBLE_EQ(g.sign.center().x(), c.size.width() / 2);
        EXPECT_DOUBLE_EQ(g.sign.top(), 10);
        EXPECT_DOUBLE_EQ(g.gauges.top(), 124);
        EXPECT_NEAR(g.gauges.height(), c.gaugesBand, 1e-9);
        EXPECT_DOUBLE_EQ(g.gauges.right(), c.size.width() - 12);
        EXPECT_EQ(g.clusterAnchor, QPointF(16, c.size.height() - 14));
        EXPECT_NEAR(g.shade.top(), c.size.height() * 0.66, 1e-9);
        EXPECT_DOUBLE_EQ(g.shade.bottom(), c.size.height());
    }
}

TEST(RideViewLayout, FocusModeHasNoShadeAndCentresTheGauges)
{
    // The last argument is the width of the gauges, which centre on 1000 / 2.
    const SceneGeometry g = sceneGeometry({1000, 700}, true, 150);
    EXPECT_TRUE(g.shade.isEmpty());
    EXPECT_DOUBLE_EQ(g.gauges.center().x(), 500);
    EXPECT_DOUBLE_EQ(g.gauges.width(), 150);
}

} // namespace
