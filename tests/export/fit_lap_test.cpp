/*
 * Checks how fitLaps cuts a recorded ride into laps wherever the workout step changes, and which
 * figures each lap gets. A test describes its ride as rows of readings or as bare samples, and the
 * laps that come back are compared whole or field by field. Two clocks run through the cases: the
 * samples' timestamps give a lap's start, end, wall span and energy, while their elapsed values
 * give its moving time. The two part at a pause or when the wall clock is set back, so those cases
 * expect different numbers for each.
 */
#include "export/fit/fit_lap.h"

#include "domain/recorded_session.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h;

// Rows may stop early: a reading left out becomes an empty optional, which is how the tests
// express a missing sensor value or a ride without steps.
struct Row {
    Micros wall; // after kStart
    std::optional<int> step;
    std::optional<int> power;
    std::optional<double> distance;
    std::optional<int> heartRate;
    std::optional<int> cadence;
};

// One sample per row, one second of moving time each; the wall times may leave gaps (pauses).
RecordedSession rideOf(const std::vector<Row>& rows)
{
    RecordedSession session{.id = QStringLiteral("ride"), .startedAt = kStart, .ftpWatts = 250};
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Moving time starts at 1 s for the first row, because a sample closes its second. The
        // ride's start therefore lies before the first sample, at moving time 0.
        session.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                                 .timestamp = kStart + r.wall,
                                                 .power = r.power,
                                                 .cadence = r.cadence,
                                                 .heartRate = r.heartRate,
                                                 .distanceMeters = r.distance,
                                                 .intervalIndex = r.step});
    }
    // Equal to the last sample's elapsed value, so no moving time is left over after the last row.
    session.duration = std::chrono::seconds{rows.size()};
    return session;
}

// Needs distinct timestamps, since the first match wins. A lap whose start fits no sample adds
// nothing, which makes the result shorter than the list of laps and fails the caller's comparison.
std::vector<std::optional<int>> stepsOf(const std::vector<FitLap>& laps, const RecordedSession& session)
{
    // The step of each lap's first sample, found by its start time (the first lap starts at the ride's start).
    std::vector<std::optional<int>> steps;
    for (size_t i = 0; i < laps.size(); ++i) {
        for (const auto& s : session.samples) {
            if (i == 0 || s.timestamp == laps[i].start) {
                steps.push_back(s.intervalIndex);
                break;
            }
        }
    }
    return steps;
}

// The sample that opens a lap also closes the one before it: the row at 180 s gives lap 0 its end,
// its 3 s and its 30 m, but its 150 W count only in lap 1. Lap 0 measures distance from 0, not
// from its first sample's 10 m.
TEST(FitLapsTest, StepsZeroZeroOneOneOneTwoGiveThreeLapsThatMeetEndToEnd)
{
    const RecordedSession ride = rideOf({
        {60s, 0, 100, 10.0, 120, 80},
        {120s, 0, 200, 20.0, 130, 90},
        {180s, 1, 150, 30.0, 140, 85},
        {240s, 1, 250, 40.0, 150, 95},
        {300s, 1, 200, 50.0, 160, 90},
        {360s, 2, 300, 60.0, 170, 100},
    });
    const std::vector<FitLap> expected = {
        // From the ride's start to the first sample of step 1; 180 s × 150 W. Moving: 0 s to that sample's 3 s.
        {.start = kStart,
         .end = kStart + 180s,
         .wallSpan = 180s,
         .movingTime = 3s,
         .distanceMeters = 30.0,
         .avgPower = 150,
         .maxPower = 200,
         .avgCadence = 85,
         .avgHeartRate = 125,
         .maxHeartRate = 130,
         .kilojoules = 27},
        {.start = kStart + 180s,
         .end = kStart + 360s,
         .wallSpan = 180s,
         .movingTime = 3s,
         .distanceMeters = 30.0,
         .avgPower = 200,
         .maxPower = 250,
         .avgCadence = 90,
         .avgHeartRate = 150,
         .maxHeartRate = 160,
         .kilojoules = 36},
        // The last lap ends on its own last sample: here its only one.
        {.start = kStart + 360s,
         .end = kStart + 360s,
         .wallSpan = 0s,
         .movingTime = 0s,
         .distanceMeters = 0.0,
         .avgPower = 300,
         .maxPower = 300,
         .avgCadence = 100,
         .avgHeartRate = 170,
         .maxHeartRate = 170,
         .kilojoules = 0},
    };
    EXPECT_EQ(fitLaps(ride), expected);
}

// Laps follow changes between neighbouring samples, not step numbers: 1, 3, 1 gives three laps,
// and the two visits to step 1 are not merged.
TEST(FitLapsTest, ANewLapStartsWheneverTheStepChanges)
{
    const std::optional<int> none;
    const struct Case {
        const char* name;
        std::vector<std::optional<int>> steps;
        std::vector<std::optional<int>> lapSteps;
    } cases[] = {
        {"jump back to an earlier step", {1, 3, 1}, {1, 3, 1}},
        {"one step", {4, 4, 4}, {4}},
        {"route ride", {none, none, none}, {none}},
        {"no step counts as a step of its own", {none, none, 0, 0}, {none, 0}},
        {"past the workout's end", {0, 1, none}, {0, 1, none}},
    };
    for (const auto& c : cases) {
        std::vector<Row> rows;
        // Starting at 1 s and moving on by one second keeps the timestamps distinct, as stepsOf
        // requires.
        for (size_t i = 0; i < c.steps.size(); ++i)
            rows.push_back(Row{.wall = std::chrono::seconds{i + 1}, .step = c.steps[i], .power = 200});
        const RecordedSession ride = rideOf(rows);
        const auto laps = fitLaps(ride);
        EXPECT_EQ(stepsOf(laps, ride), c.lapSteps) << c.name;
        EXPECT_EQ(laps.front().start, kStart) << c.name;
        EXPECT_EQ(laps.back().end, ride.samples.back().timestamp) << c.name;
        // No gap and no overlap may appear between neighbours, so the laps together cover the ride
        // from its start to its last sample.
        for (size_t i = 1; i < laps.size(); ++i)
            EXPECT_EQ(laps[i].start, laps[i - 1].end) << c.name << " lap " << i;
    }
}

// Missing readings are left out of the averages instead of counting as 0: power is (100 + 301) / 2
// = 200.5, where a zero would pull it down to about 134. Distance stays at 10 m although the last
// sample has none, unlike a lap in a ride with several.
TEST(FitLapsTest, OneLapCarriesTheRidesOwnFigures)
{
    // A route ride with a pause: the lap's moving time leaves the pause out, its wall span keeps it.
    const RecordedSession ride = rideOf({
        {1s, std::nullopt, 100, 5.0, 110, 70},
        {2s, std::nullopt, std::nullopt, 10.0, std::nullopt, 80},
        {600s, std::nullopt, 301, std::nullopt, 131, std::nullopt},
    });
    const std::vector<FitLap> expected = {{.start = kStart,
                                           .end = kStart + 600s,
                                           .wallSpan = 600s,
                                           .movingTime = 3s,
                                           .distanceMeters = 10.0,
                                           .avgPower = 201, // 200.5 rounds away from zero
                                           .maxPower = 301,
                                           .avgCadence = 75,
                                           .avgHeartRate = 121,
                                           .maxHeartRate = 131,
                                           .kilojoules = ride.kilojoules()}};
    EXPECT_EQ(fitLaps(ride), expected);
}

// With no sample to supply a closing timestamp, the end is the start plus the duration, and the
// wall span and moving time are both 95 s.
TEST(FitLapsTest, ARideWithoutSamplesIsOneEmptyLapOverItsMovingTime)
{
    RecordedSession ride{.id = QStringLiteral("empty"), .startedAt = kStart, .duration = 95s};
    // Fields not named here keep FitLap's defaults, so whole-lap equality also checks that no
    // average or energy was made up.
    const std::vector<FitLap> expected = {{.start = kStart, .end = kStart + 95s, .wallSpan = 95s, .movingTime = 95s}};
    EXPECT_EQ(fitLaps(ride), expected);
}

TEST(FitLapsTest, LapDistancesCountFromTheLapsFirstSampleAndNeverGoBelowZero)
{
    const std::optional<double> none;
    const struct Case {
        const char* name;
        std::optional<double> secondLapFirst;
        std::optional<double> secondLapEnd; // the last sample of the ride
        double expected;
    } cases[] = {
        {"both present", 100.0, 250.0, 150.0},
        {"no distance at the lap's start counts from 0", none, 250.0, 250.0},
        {"no distance at the lap's end gives 0", 100.0, none, 0.0},
        {"a distance that went back gives 0", 100.0, 40.0, 0.0},
    };
    for (const auto& c : cases) {
        // The first row exists only to make the lap under test the second one, since a first lap
        // counts from 0. When distance goes back from 100 to 40 m, the difference of -60 is held
        // at 0.
        const RecordedSession ride = rideOf({
            {1s, 0, 200, 50.0},
            {2s, 1, 200, c.secondLapFirst},
            {3s, 1, 200, c.secondLapEnd},
        });
        const auto laps = fitLaps(ride);
        // Stops the test before laps[1] is read if the ride was not split in two.
        ASSERT_EQ(laps.size(), 2u) << c.name;
        EXPECT_DOUBLE_EQ(laps[1].distanceMeters, c.expected) << c.name;
    }
}

// The wall span itself keeps its fraction; only the energy formula drops it. Lap 1 lasts 109.1 s,
// but without a power reading its mean and maximum stay empty and its energy is 0.
TEST(FitLapsTest, LapEnergyUsesWholeWallSecondsAndTheRoundedMeanPower)
{
    const RecordedSession ride = rideOf({
        {0s, 0, 100},
        {1s, 0, 101},     // mean 100.5 → 101 W
        {90s + 900ms, 1}, // lap 0 lasts 90.9 s → 90 s; lap 1 has no power
        {200s, 1},
    });
    const auto laps = fitLaps(ride);
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_EQ(laps[0].wallSpan, 90s + 900ms);
    EXPECT_EQ(laps[0].kilojoules, 9); // round(90 × 101 / 1000) = round(9.09)
    EXPECT_EQ(laps[1].avgPower, std::nullopt);
    EXPECT_EQ(laps[1].maxPower, std::nullopt);
    EXPECT_EQ(laps[1].kilojoules, 0);
}

// Lap 1 would run from 200 s to 10 s, so its span is held at 0 and its energy, which is based on
// that span, follows. Moving time comes from the elapsed values and is still 3 - 2 = 1 s.
TEST(FitLapsTest, AWallClockSetBackNeverGivesANegativeLap)
{
    // The clock went back 190 s between the last second of step 1 and the first of step 2.
    const RecordedSession ride = rideOf({{100s, 0, 200}, {200s, 1, 200}, {10s, 2, 200}});
    const auto laps = fitLaps(ride);
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_EQ(laps[0].wallSpan, 200s);
    EXPECT_EQ(laps[1].wallSpan, 0s);
    EXPECT_EQ(laps[1].movingTime, 1s);
    EXPECT_EQ(laps[1].kilojoules, 0);
}

// Lap borders are floored to milliseconds before they are subtracted. In the fractions case the
// borders are 2000, 4002 and 4003 ms, giving 2000 + 2002 + 1 = 4003. Flooring each difference
// instead would give 2000 + 2001 + 0 and lose 2 ms.
TEST(FitLapsTest, MovingTimesLeaveThePausesOutAndAddUpToTheRides)
{
    const struct Case {
        const char* name;
        std::vector<Micros> elapsed; // moving time at each sample
        std::vector<int> steps;
        // May exceed the last sample's elapsed value; the rest goes to the last lap's moving time
        // (3.5 - 2 = 1.5 s) but not to its wall span, which ends at the last sample.
        Micros duration;
        std::vector<Micros> wallSpans;
        std::vector<Micros> movingTimes;
    } cases[] = {
        // Wall time runs 1 s per moving second except a 20 s pause after the second sample.
        {"a pause inside the first lap", {1s, 2s, 3s, 4s}, {0, 0, 1, 1}, 4s, {23s, 1s}, {3s, 1s}},
        {"a pause inside the last lap", {1s, 2s, 3s, 4s}, {0, 1, 1, 1}, 4s, {2s, 22s}, {2s, 2s}},
        // Fractional moving times count in whole milliseconds, so the sum still matches the ride's.
        {"fractions of a millisecond",
         {1s + 400us, 2s + 900us, 3s + 1500us, 4s + 2700us},
         {0, 1, 1, 2},
         4s + 3200us,
         {2s, 22s, 0s},
         {2s, 2002ms, 1ms}},
        {"the ride ends after its last sample", {1s, 2s, 3s}, {0, 1, 1}, 3s + 500ms, {2s, 21s}, {2s, 1500ms}},
    };
    for (const auto& c : cases) {
        RecordedSession ride{.startedAt = kStart, .duration = c.duration};
        Micros wall{0};
        for (size_t i = 0; i < c.elapsed.size(); ++i) {
            // The step to the third sample takes 21 s, one moving second plus the pause, so the
            // wall times are 1, 2, 23 and 24 s.
            wall += i == 2 ? 21s : 1s;
            ride.samples.push_back(
                RecordedSample{.elapsed = c.elapsed[i], .timestamp = kStart + wall, .intervalIndex = c.steps[i]});
        }
        const auto laps = fitLaps(ride);
        std::vector<Micros> wallSpans, movingTimes;
        Micros movingSum{0};
        for (const FitLap& lap : laps) {
            wallSpans.push_back(lap.wallSpan);
            movingTimes.push_back(lap.movingTime);
            movingSum += lap.movingTime;
        }
        EXPECT_EQ(wallSpans, c.wallSpans) << c.name;
        EXPECT_EQ(movingTimes, c.movingTimes) << c.name;
        EXPECT_EQ(movingSum, std::chrono::floor<std::chrono::milliseconds>(c.duration)) << c.name;
    }
}

} // namespace
