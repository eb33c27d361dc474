/*
 * Checks the figures a route ride derives from the riders nearby and from its own samples. Gaps
 * ahead become a draft factor, and the nearest riders are chosen by distance in either direction.
 * RideSeries takes one sample per second and keeps a sliding window for drawing, while its average
 * covers the whole ride. The overlay then draws only the part of that window since progress last
 * fell back, which marks a new lap.
 */
#include "ui/route_ride/ride_series.h"
#include "ui/route_ride/route_ride_model.h"

#include "ui/ride/broadcast_cluster.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// The id is made from the gap, so a list of ids shows which riders were picked.
NearbyRider at(int gap)
{
    return NearbyRider{.riderId = QStringLiteral("r") + QString::number(gap),
                       .name = QStringLiteral("R"),
                       .gapMeters = gap,
                       .power = std::nullopt};
}

TEST(DraftFromNearby, FollowsTheGapsOfTheRidersAhead)
{
    struct Case {
        std::vector<int> gaps;
        double factor;
    };
    // A single rider gives 0.33 up to 2 m, falling evenly to 0 at 12 m: 7 m gives 0.33 * 5 / 10 =
    // 0.165. The second and third add 0.06 and 0.03 whatever the list order. Riders level, behind
    // or too far off add nothing, and the sum stops at 0.5.
    const Case cases[] = {
        {{}, 0.0},
        {{2}, 0.33},
        {{1}, 0.33},
        {{7}, 0.165},
        {{3, 5, 11}, 0.297 + 0.06 + 0.03},
        {{11, 3, 5}, 0.297 + 0.06 + 0.03},
        {{0}, 0.0},
        {{13}, 0.0},
        {{-2, -5}, 0.0},
        {{12}, 0.0},
        {{0, 13, 7}, 0.165},
        {std::vector<int>(11, 2), 0.5},
    };
    for (const Case& c : cases) {
        std::vector<NearbyRider> riders;
        for (int gap : c.gaps)
            riders.push_back(at(gap));
        EXPECT_NEAR(draftFromNearby(riders), c.factor, 1e-9) << ::testing::PrintToString(c.gaps);
    }
}

TEST(NearestRiders, TakesTheSixNearestByDistanceWithTiesInListOrder)
{
    // A rider of the service far away comes first in the list; the bots close by must win.
    std::vector<NearbyRider> riders{at(900), at(3), at(-40), at(25), at(-3), at(-60), at(7), at(200), at(-25)};
    riders[4].riderId = QStringLiteral("behind3");
    std::vector<QString> ids;
    for (const NearbyRider& r : nearestRiders(riders, 6))
        ids.push_back(r.riderId);
    // Distance ignores the sign, so 3 and -3 tie, as do 25 and -25, and each pair keeps its list
    // order.
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("r3"), QStringLiteral("behind3"), QStringLiteral("r7"),
                                         QStringLiteral("r25"), QStringLiteral("r-25"), QStringLiteral("r-40")}));
    // The smallest int has no positive counterpart, so taking its absolute value as an int would
    // overflow. It must still rank as the farthest.
    EXPECT_EQ(nearestRiders({at(std::numeric_limits<int>::min()), at(1)}, 1).front().gapMeters, 1);
}

TEST(RideSeries, TheAverageIsTheWholeRidesAfterTheWindowSlides)
{
    RideSeries series;
    EXPECT_FALSE(series.averagePower().has_value());
    // 100 minutes at 300 W, then 20 at 100 W: the window holds 80 min at 300 and 20 at 100.
    for (int i = 0; i < 6000; ++i)
        series.append({.progress = 0.1, .power = 300});
    for (int i = 0; i < 1200; ++i)
        series.append({.progress = 0.2, .power = 100});
    EXPECT_EQ(series.progress().size(), RideSeries::kWindow);
    // Every key has its series, each held to the window.
    for (const MetricKey key : kMetricKeys)
        EXPECT_EQ(series.values(key).size(), RideSeries::kWindow) << metricKeyText(key).toStdString();
    // The ride's length keeps counting after the window has dropped its oldest samples.
    EXPECT_EQ(series.seconds(), 7200);
    // (6000 * 300 + 1200 * 100) / 7200 = 266.67, not the window's 260.
    EXPECT_EQ(series.averagePower(), 267);
}

TEST(RideSeries, TheOverlayDrawsTheCurrentLapOnly)
{
    RideSeries series;
    const double progress[] = {0.7, 0.8, 0.9, 0.05, 0.15, 0.25};
    double power = 100;
    for (double p : progress)
        series.append({.progress = p, .power = power++, .heartRate = 120});
    // Progress falls from 0.9 to 0.05 at index 3, so the lap starts there and the powers from 103
    // on belong to it.
    EXPECT_EQ(currentLapStart(series.progress()), 3u);

    // The series come back in the order of the selected keys and share one list of positions.
    const MetricOverlayInputs overlay = routeOverlayInputs(series, {MetricKey::Power, MetricKey::HeartRate});
    ASSERT_EQ(overlay.series.size(), 2u);
    EXPECT_EQ(overlay.xs, (std::vector<double>{0.05, 0.15, 0.25}));
    EXPECT_EQ(overlay.series[0].values, (std::vector<double>{103, 104, 105}));
    EXPECT_EQ(overlay.series[0].color, QColor::fromRgba(0xFFF97316));
    EXPECT_EQ(overlay.series[1].color, QColor::fromRgba(0xFFE74C3C));
}

TEST(RideSeries, NoOverlayWithoutASelectionOrTwoSeconds)
{
    RideSeries series;
    series.append({.progress = 0.1, .power = 100});
    // One sample gives no line to draw, so the overlay stays empty until the lap has two.
    EXPECT_TRUE(routeOverlayInputs(series, {MetricKey::Power}).series.empty());
    series.append({.progress = 0.2, .power = 100});
    EXPECT_TRUE(routeOverlayInputs(series, {}).series.empty());
    EXPECT_EQ(routeOverlayInputs(series, {MetricKey::Power}).series.size(), 1u);
    // A lap that has just begun has one second: nothing yet.
    series.append({.progress = 0.0, .power = 100});
    EXPECT_TRUE(routeOverlayInputs(series, {MetricKey::Power}).series.empty());
}

} // namespace
