/*
 * Checks the layout and texts of the route ride's displays. Geometry, row and chip functions are
 * called directly with plain values, while the nearby panel goes the whole way from riders to a
 * frame, a size and painted pixels. The panel's size has to come from the same frame and theme it
 * is painted with, since the image is made to fit it.
 */
#include "ui/route_ride/route_ride_displays.h"

#include "render_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(RouteRideGeometry, TheStripFollowsTheHeight)
{
    struct Case {
        double height;
        double strip;
    };
    // The strip takes a tenth of the height, held between 30 and 68: 250 would give 25 and becomes
    // 30, 1000 would give 100 and becomes 68.
    for (const Case& c : {Case{200, 30}, Case{500, 50}, Case{1000, 68}, Case{250, 30}, Case{680, 68}}) {
        const RouteRideGeometry g = routeRideGeometry({1280, c.height});
        EXPECT_DOUBLE_EQ(g.stripHeight, c.strip) << c.height;
        EXPECT_DOUBLE_EQ(g.strip.height(), c.strip);
        // The strip stays 12 px above the bottom edge at each of these heights.
        EXPECT_DOUBLE_EQ(g.strip.bottom(), c.height - 12);
    }
    const RouteRideGeometry narrow = routeRideGeometry({500, 600});
    EXPECT_DOUBLE_EQ(narrow.clusterWidth, 210);
    // The strip begins beside the cluster, here at 168 + 32 = 200, so it moves when the cluster's
    // width does.
    EXPECT_DOUBLE_EQ(narrow.strip.left(), 210 * 0.8 + 32);
    EXPECT_DOUBLE_EQ(narrow.strip.right(), 500 - 8);
    EXPECT_DOUBLE_EQ(routeRideGeometry({1920, 1080}).clusterWidth, 280);
}

TEST(NearbyRows, GapsReadWithTheirSignAndColour)
{
    struct Case {
        int gap;
        QString text;
        bool ahead;
    };
    // A gap of zero counts as ahead and takes a plus sign; only a negative one is behind.
    for (const Case& c : {Case{12, QStringLiteral("+12 m"), true}, Case{0, QStringLiteral("+0 m"), true},
                          Case{-4, QStringLiteral("-4 m"), false}}) {
        const NearbyRowFrame row
            = nearbyRowFrame({.riderId = {}, .name = QStringLiteral("Ana"), .gapMeters = c.gap, .power = 215});
        EXPECT_EQ(row.gap, c.text);
        EXPECT_EQ(row.ahead, c.ahead);
        EXPECT_EQ(row.watts, QStringLiteral("215"));
    }
    // Without a power reading the watts stay empty, so a missing value cannot be taken for 0 W.
    EXPECT_FALSE(nearbyRowFrame({.riderId = {}, .name = {}, .gapMeters = 1, .power = std::nullopt}).watts);
}

TEST(NearbyPanel, ALevelRiderIsDrawnInBlueAndARiderBehindInAmber)
{
    const Theme theme = test::appFontsTheme();
    const NearbyPanelFrame frame = nearbyPanelFrame({
        {.riderId = QStringLiteral("a"), .name = QStringLiteral("Ana"), .gapMeters = 0, .power = std::nullopt},
        {.riderId = QStringLiteral("b"), .name = QStringLiteral("Beto"), .gapMeters = -4, .power = 180},
    });
    // Fatal, because the rows are used by index when the pixels are counted.
    ASSERT_EQ(frame.rows.size(), 2u);
    const QSizeF size = nearbyPanelSize(frame, theme);
    EXPECT_LE(size.width(), kNearbyPanelMaxWidth);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is saved and read.
        QPainter p(&image);
        paintNearbyPanel(p, size, frame, theme);
    }
    test::saveRender(image, QStringLiteral("route_ride_nearby_panel"));
    // The arrows stand 13 px wide at the left of each row: count the accent pixels there.
    auto countNear = [&](int row, QColor colour) {
        const int top = int(nearbyRowTop(row, theme));
        int n = 0;
        for (int y = top; y < top + int(kNearbyRowHeight); ++y) {
            for (int x = 12; x < 12 + 13; ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when each channel is less than 40 from the accent, which lets
                // slightly blended edges in but keeps blue and amber apart.
                n += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                          && std::abs(c.blue() - colour.blue()) < 40
                       ? 1
                       : 0;
            }
        }
        return n;
    };
    // A handful of pixels is enough, since an arrow fills only part of the area searched.
    EXPECT_GT(countNear(0, QColor::fromRgba(kAheadBlue)), 5);
    EXPECT_EQ(countNear(0, QColor::fromRgba(kBehindAmber)), 0);
    EXPECT_GT(countNear(1, QColor::fromRgba(kBehindAmber)), 5);
}

TEST(DistanceChip, ShowsTheRiddenDistanceOverTheRoutes)
{
    // The ridden part has one decimal and the route's length is in whole kilometres here: 12,345 m
    // reads as 12.3.
    EXPECT_EQ(distanceChipText(12'345, 50'000), QStringLiteral("12.3 / 50 km"));
    EXPECT_EQ(distanceChipText(0, 50'000), QStringLiteral("0.0 / 50 km"));
    // On a loop the ridden distance passes the route's.
    EXPECT_EQ(distanceChipText(61'250, 50'000), QStringLiteral("61.3 / 50 km"));
}

} // namespace
