/*
 * Checks when a stored ride gets its speeds and distances recomputed from its recorded powers, and
 * what the recomputed copy holds. A synthetic ride is built with an inflated distance and passed
 * to the repair, and the result is compared with a VirtualRider stepped by hand on the flat. An
 * empty result means the ride stays as stored. The expected values need the same step sizes in the
 * same order as the repair, because each step starts from the speed the last one left.
 */
#include "recording/distance_repair.h"

#include "physics/virtual_rider.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / 10}} + 18h;

struct RideSetup {
    int seconds = 0;
    int power = 200;
    bool workout = true;                 // samples carry a target power
    double storedMetersPerSecond = 20.0; // the over-counted distance the ride was stored with
};

RecordedSession storedRide(const RideSetup& setup)
{
    RecordedSession session{.id = QStringLiteral("4f1c2a9e-0000-4000-8000-000000000001"),
                            .startedAt = kStart,
                            .duration = std::chrono::seconds{setup.seconds},
                            .workoutName = QStringLiteral("Fondo Z2"),
                            .ftpWatts = 250};
    // Samples run from second 1 to the last second, so the final sample's elapsed time equals the
    // ride's duration.
    for (int i = 1; i <= setup.seconds; ++i) {
        const Micros elapsed = std::chrono::seconds{i};
        session.samples.push_back(RecordedSample{
            .elapsed = elapsed,
            .timestamp = kStart + elapsed,
            .power = setup.power,
            .cadence = 90,
            .speedKmh = setup.storedMetersPerSecond * 3.6,
            .distanceMeters = setup.storedMetersPerSecond * i,
            .intervalIndex = setup.workout ? std::optional<int>(0) : std::nullopt,
            .altitudeMeters = setup.workout ? std::nullopt : std::optional<double>(100.0 + i),
            .targetWatts = setup.workout ? std::optional<int>(setup.power) : std::nullopt,
        });
    }
    return session;
}

// What the repair should replay: 1 s samples in ten 100 ms steps on the flat.
double replayedMeters(int seconds, int power)
{
    VirtualRider rider;
    for (int i = 0; i < seconds * 10; ++i)
        rider.advance(100ms, Grade{}, power);
    return rider.distance();
}

// Changes the last sample alone. In an hour-long ride the one before it still says 71,980 m, so
// the verdicts below show that the total is read from the final sample.
void setStoredDistance(RecordedSession& session, double meters)
{
    session.samples.back().distanceMeters = meters;
}

TEST(DistanceRepairTest, NothingToReplayWithoutSamplesOrPowers)
{
    EXPECT_EQ(withRepairedDistance(RecordedSession{}), std::nullopt);
    // Still stores 12,000 m and target powers, so the missing powers are what rules out a replay.
    RecordedSession noPower = storedRide({.seconds = 600});
    for (auto& s : noPower.samples)
        s.power.reset();
    EXPECT_EQ(withRepairedDistance(noPower), std::nullopt);
}

TEST(DistanceRepairTest, RepairsOnlyClearOverCountsOfAtLeast500ReplayedMeters)
{
    // The longest 100 W ride whose replay stays under 500 m, and one second more.
    int shortSeconds = 1;
    // Searches in whole seconds for the pair of durations on either side of 500 m, so the test
    // holds no duration that would go stale if the rider's physics changed.
    while (replayedMeters(shortSeconds + 1, 100) < 500.0)
        ++shortSeconds;
    ASSERT_LT(replayedMeters(shortSeconds, 100), 500.0);
    ASSERT_GE(replayedMeters(shortSeconds + 1, 100), 500.0);

    // The stored 20 m/s is far above 1.3 times what 100 W gives on the flat, so the 500 m floor
    // alone decides between these two rides.
    EXPECT_EQ(withRepairedDistance(storedRide({.seconds = shortSeconds, .power = 100})), std::nullopt)
        << "under 500 m replayed is never corrected, however long the stored distance";
    EXPECT_NE(withRepairedDistance(storedRide({.seconds = shortSeconds + 1, .power = 100})), std::nullopt);

    const int hour = 3600;
    const double replayed = replayedMeters(hour, 200);
    struct Case {
        double stored;
        bool corrected;
    };
    // The limit is strict. At about 9.27 m/s the replay covers roughly 33 km, so a stored distance
    // up to about 43 km is kept, and so is one shorter than the replay.
    const Case cases[] = {
        {1.3 * replayed, false}, // 13 km against 10 km is not more than 1.3 times
        {1.31 * replayed, true}, // 13.1 km is
        {replayed, false},
        {0.5 * replayed, false},
    };
    for (const auto& c : cases) {
        RecordedSession ride = storedRide({.seconds = hour, .power = 200});
        setStoredDistance(ride, c.stored);
        EXPECT_EQ(withRepairedDistance(ride).has_value(), c.corrected) << c.stored / replayed;
    }
}

TEST(DistanceRepairTest, RouteRidesKeepTheirDistanceThatFollowedTheGrades)
{
    // Downhill a route ride legitimately covers far more than a flat replay of its powers.
    const RecordedSession route = storedRide({.seconds = 3600, .power = 120, .workout = false});
    // Rules out the ratio as the reason for leaving the ride alone: 72 km are stored, which would
    // be corrected if the samples carried targets.
    ASSERT_GT(route.distanceMeters(), 1.3 * replayedMeters(3600, 120));
    EXPECT_EQ(withRepairedDistance(route), std::nullopt);
}

TEST(DistanceRepairTest, CorrectedCopyKeepsEverythingButSpeedAndDistance)
{
    const RecordedSession ride = storedRide({.seconds = 900, .power = 180});
    const auto corrected = withRepairedDistance(ride);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->id, ride.id);
    EXPECT_EQ(corrected->startedAt, ride.startedAt);
    EXPECT_EQ(corrected->duration, ride.duration);
    EXPECT_EQ(corrected->workoutName, ride.workoutName);
    EXPECT_EQ(corrected->ftpWatts, ride.ftpWatts);
    ASSERT_EQ(corrected->samples.size(), ride.samples.size());

    VirtualRider rider;
    for (size_t i = 0; i < ride.samples.size(); ++i) {
        for (int k = 0; k < 10; ++k)
            rider.advance(100ms, Grade{}, 180);
        // Starting from the stored sample makes the comparison cover the untouched fields as well,
        // such as power, cadence, timestamp and target.
        RecordedSample expected = ride.samples[i];
        expected.speedKmh = rider.speed() * 3.6;
        expected.distanceMeters = rider.distance();
        ASSERT_EQ(corrected->samples[i], expected) << "sample " << i;
    }
    EXPECT_DOUBLE_EQ(corrected->distanceMeters(), rider.distance());
}

TEST(DistanceRepairTest, GapsAreReplayedInTenthsWithTheRemainderLast)
{
    // Samples at 0.25 s, 1.5 s (gap 1.25 s) and 1.5 s again (no gap), at 300 W, 0 W and absent power.
    RecordedSession ride = storedRide({.seconds = 3});
    // The first gap counts from the start of the ride: 250 ms is two steps of 100 ms and one of 50
    // ms.
    ride.samples[0].elapsed = 250ms;
    ride.samples[1].elapsed = 1500ms;
    ride.samples[1].power = 0;
    ride.samples[2].elapsed = 1500ms;
    ride.samples[2].power.reset();
    ride.samples[0].power = 300;
    setStoredDistance(ride, 1.0e6);
    // Padding at 400 W so the replay reaches 500 m.
    for (int i = 1; i <= 200; ++i) {
        RecordedSample pad = ride.samples.back();
        pad.elapsed = 1500ms + std::chrono::seconds{i};
        pad.power = 400;
        // The last pad becomes the ride's final sample, so it has to carry the huge distance that
        // makes the ride a clear over-count.
        pad.distanceMeters = 1.0e6;
        ride.samples.push_back(pad);
    }
    const auto corrected = withRepairedDistance(ride);
    ASSERT_TRUE(corrected);

    VirtualRider rider;
    for (int k = 0; k < 2; ++k)
        rider.advance(100ms, Grade{}, 300);
    rider.advance(50ms, Grade{}, 300);
    EXPECT_DOUBLE_EQ(*corrected->samples[0].distanceMeters, rider.distance());
    // A sample's power covers the gap that ends at it, so the 1.25 s before the second sample are
    // ridden at 0 W: twelve steps of 100 ms, then 50 ms.
    for (int k = 0; k < 12; ++k)
        rider.advance(100ms, Grade{}, 0);
    rider.advance(50ms, Grade{}, 0);
    EXPECT_DOUBLE_EQ(*corrected->samples[1].distanceMeters, rider.distance());
    EXPECT_DOUBLE_EQ(*corrected->samples[2].distanceMeters, rider.distance()) << "no gap, no step";
    EXPECT_DOUBLE_EQ(*corrected->samples[2].speedKmh, rider.speed() * 3.6);
}

} // namespace
