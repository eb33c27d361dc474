#include "export/fit/fit_lap.h"

#include "domain/recorded_session.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h;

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
        session.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                                 .timestamp = kStart + r.wall,
                                                 .power = r.power,
                                                 .cadence = r.cadence,
                                                 .heartRate = r.heartRate,
                                                 .distanceMeters = r.distance,
                                                 .intervalIndex = r.step});
    }
    session.duration = std::chrono::seconds{rows.size()};
    return session;
}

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
        // From the ride's start to the first sample of step 1; 180 s × 150 W.
        {.start = kStart,
         .end = kStart + 180s,
         .duration = 180s,
         .distanceMeters = 30.0,
         .avgPower = 150,
         .maxPower = 200,
         .avgCadence = 85,
         .avgHeartRate = 125,
         .maxHeartRate = 130,
         .kilojoules = 27},
        {.start = kStart + 180s,
         .end = kStart + 360s,
         .duration = 180s,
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
         .duration = 0s,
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
        for (size_t i = 0; i < c.steps.size(); ++i)
            rows.push_back(Row{.wall = std::chrono::seconds{i + 1}, .step = c.steps[i], .power = 200});
        const RecordedSession ride = rideOf(rows);
        const auto laps = fitLaps(ride);
        EXPECT_EQ(stepsOf(laps, ride), c.lapSteps) << c.name;
        EXPECT_EQ(laps.front().start, kStart) << c.name;
        EXPECT_EQ(laps.back().end, ride.samples.back().timestamp) << c.name;
        for (size_t i = 1; i < laps.size(); ++i)
            EXPECT_EQ(laps[i].start, laps[i - 1].end) << c.name << " lap " << i;
    }
}

TEST(FitLapsTest, OneLapCarriesTheRidesOwnFigures)
{
    // A route ride with a pause: the lap's duration is the moving time, not the wall-clock span.
    const RecordedSession ride = rideOf({
        {1s, std::nullopt, 100, 5.0, 110, 70},
        {2s, std::nullopt, std::nullopt, 10.0, std::nullopt, 80},
        {600s, std::nullopt, 301, std::nullopt, 131, std::nullopt},
    });
    const std::vector<FitLap> expected = {{.start = kStart,
                                           .end = kStart + 600s,
                                           .duration = 3s,
                                           .distanceMeters = 10.0,
                                           .avgPower = 201, // 200.5 rounds away from zero
                                           .maxPower = 301,
                                           .avgCadence = 75,
                                           .avgHeartRate = 121,
                                           .maxHeartRate = 131,
                                           .kilojoules = ride.kilojoules()}};
    EXPECT_EQ(fitLaps(ride), expected);
}

TEST(FitLapsTest, ARideWithoutSamplesIsOneEmptyLapOverItsMovingTime)
{
    RecordedSession ride{.id = QStringLiteral("empty"), .startedAt = kStart, .duration = 95s};
    const std::vector<FitLap> expected = {{.start = kStart, .end = kStart + 95s, .duration = 95s}};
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
        const RecordedSession ride = rideOf({
            {1s, 0, 200, 50.0},
            {2s, 1, 200, c.secondLapFirst},
            {3s, 1, 200, c.secondLapEnd},
        });
        const auto laps = fitLaps(ride);
        ASSERT_EQ(laps.size(), 2u) << c.name;
        EXPECT_DOUBLE_EQ(laps[1].distanceMeters, c.expected) << c.name;
    }
}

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
    EXPECT_EQ(laps[0].duration, 90s + 900ms);
    EXPECT_EQ(laps[0].kilojoules, 9); // round(90 × 101 / 1000) = round(9.09)
    EXPECT_EQ(laps[1].avgPower, std::nullopt);
    EXPECT_EQ(laps[1].maxPower, std::nullopt);
    EXPECT_EQ(laps[1].kilojoules, 0);
}

TEST(FitLapsTest, AWallClockSetBackNeverGivesANegativeLap)
{
    // The clock went back 190 s between the last second of step 1 and the first of step 2.
    const RecordedSession ride = rideOf({{100s, 0, 200}, {200s, 1, 200}, {10s, 2, 200}});
    const auto laps = fitLaps(ride);
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_EQ(laps[0].duration, 200s);
    EXPECT_EQ(laps[1].duration, 0s);
    EXPECT_EQ(laps[1].kilojoules, 0);
}

} // namespace
