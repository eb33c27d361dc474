/*
 * Checks the timing and load arithmetic of Workout on small workouts built here and on the
 * built-in demo. An elapsed time is first mapped to the step that holds it, and the target power
 * then comes from that step's linear ramp, while the planned figures weigh steps by their
 * duration. Steps are half-open: a boundary belongs to the step that starts there, and a time at
 * or past the end has no step.
 */
#include "domain/workout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

WorkoutInterval step(Micros d, double from, double to)
{
    return WorkoutInterval{.duration = d, .startFtp = from, .endFtp = to};
}

const Workout kTwoSteps{.name = QStringLiteral("two"), .intervals = {step(60s, 0.40, 0.60), step(40s, 0.8, 0.8)}};

TEST(WorkoutTest, LookupsByElapsedTime)
{
    EXPECT_EQ(kTwoSteps.totalDuration(), 100s);
    EXPECT_EQ(kTwoSteps.startOf(0), 0s);
    EXPECT_EQ(kTwoSteps.startOf(1), 60s);
    // An index past the last step gives the total, 60 + 40 = 100 s, rather than an error.
    EXPECT_EQ(kTwoSteps.startOf(9), 100s);

    EXPECT_EQ(kTwoSteps.intervalIndexAt(59999ms), 0);
    EXPECT_EQ(kTwoSteps.intervalIndexAt(60s), 1);
    EXPECT_EQ(kTwoSteps.intervalIndexAt(100s), std::nullopt);
    EXPECT_DOUBLE_EQ(kTwoSteps.ftpAt(100s), 0.0);
    EXPECT_DOUBLE_EQ(kTwoSteps.ftpAt(60s), 0.8) << "t = 60 s already belongs to the next step";
    // Halfway through the first ramp: 0.40 + 0.20 × 30 / 60 = 0.5.
    EXPECT_DOUBLE_EQ(kTwoSteps.ftpAt(30s), 0.5);
    EXPECT_EQ(kTwoSteps.remainingInInterval(70s), 30s);
    EXPECT_EQ(kTwoSteps.remainingInInterval(100s), 0s);
}

TEST(WorkoutTest, RampIsLinearAndClampedAtItsEnds)
{
    const WorkoutInterval ramp = step(60s, 0.40, 0.60);
    EXPECT_DOUBLE_EQ(ramp.ftpAt(0s), 0.40);
    EXPECT_DOUBLE_EQ(ramp.ftpAt(30s), 0.50);
    EXPECT_DOUBLE_EQ(ramp.ftpAt(60s), 0.60);
    EXPECT_DOUBLE_EQ(ramp.ftpAt(75s), 0.60);
    EXPECT_DOUBLE_EQ(ramp.ftpAt(-5s), 0.40);
    // Whole milliseconds: 29.9996 s reads as 29.999 s.
    EXPECT_DOUBLE_EQ(ramp.ftpAt(29999600us), 0.40 + 0.20 * (29999.0 / 60000.0));
    // A step of no length has no slope to follow, so it must give its start value and not divide
    // by zero.
    EXPECT_DOUBLE_EQ(step(0s, 0.3, 0.9).ftpAt(0s), 0.3);
}

TEST(WorkoutTest, ZeroLengthStepIsSkippedByLookupsAndPlannedFigures)
{
    const Workout w{.intervals = {step(30s, 0.5, 0.5), step(0s, 2.0, 2.0), step(30s, 1.0, 1.0)}};
    // Step 1 starts and ends at 30 s, so it holds no instant and the lookup passes on to step 2.
    EXPECT_EQ(w.intervalIndexAt(30s), 2);
    EXPECT_DOUBLE_EQ(w.ftpAt(30s), 1.0);
    const Workout without{.intervals = {step(30s, 0.5, 0.5), step(30s, 1.0, 1.0)}};
    // Both give sqrt((30 × 0.25 + 30 × 1) / 60) ≈ 0.79, as the 2.0 carries a weight of 0 s.
    EXPECT_DOUBLE_EQ(w.plannedIntensityFactor(), without.plannedIntensityFactor());
    EXPECT_EQ(w.plannedTss(), without.plannedTss());
    EXPECT_DOUBLE_EQ(w.peakFtp(), 2.0) << "the peak still looks at every step";
}

TEST(WorkoutTest, EmptyWorkout)
{
    const Workout empty;
    EXPECT_EQ(empty.totalDuration(), 0s);
    EXPECT_EQ(empty.intervalIndexAt(0s), std::nullopt);
    // There is no duration to divide by, so the result must be 0 and not NaN.
    EXPECT_DOUBLE_EQ(empty.plannedIntensityFactor(), 0.0);
    EXPECT_EQ(empty.plannedTss(), 0);
    EXPECT_TRUE(empty.timeInZones().empty());
    EXPECT_DOUBLE_EQ(empty.peakFtp(), 0.0);
}

TEST(WorkoutTest, ZoneLimitsBelongToTheUpperZone)
{
    struct Case {
        double intensity;
        int zone;
    };
    // Zones 1 to 4 start at 0.56, 0.76, 0.88 and 1.05, limits included, so 0.8799 is still zone 2
    // and 0.88 is zone 3.
    for (const auto& c : {Case{0.0, 0}, Case{0.5599, 0}, Case{0.56, 1}, Case{0.76, 2}, Case{0.8799, 2}, Case{0.88, 3},
                          Case{1.0499, 3}, Case{1.05, 4}, Case{3.0, 4}})
        EXPECT_EQ(workoutZoneOf(c.intensity), c.zone) << c.intensity;
}

TEST(WorkoutTest, TimeInZonesGroupsByMeanInOrderOfFirstOccurrence)
{
    // The means are 1.05, 0.5, 0.88, 1.05 and 0.5. Zone 4 collects 60 + 10 = 70 s and zone 0
    // collects 30 + 5 = 35 s; the order 4, 0, 3 is that of first appearance, not of zone number.
    const Workout w{.intervals = {step(60s, 1.0, 1.1), step(30s, 0.4, 0.6), step(20s, 0.88, 0.88),
                                  step(10s, 1.05, 1.05), step(5s, 0.5, 0.5)}};
    const std::vector<std::pair<int, Micros>> expected{{4, 70s}, {0, 35s}, {3, 20s}};
    EXPECT_EQ(w.timeInZones(), expected);
}

TEST(WorkoutTest, DemoWorkoutPlannedFigures)
{
    const Workout& demo = demoWorkout();
    EXPECT_EQ(demo.name, QStringLiteral("Prueba · cadencia e intervalos"));
    ASSERT_EQ(demo.intervals.size(), 10u);
    EXPECT_EQ(demo.totalDuration(), 365s);
    EXPECT_EQ(demo.intervals[2].label, QStringLiteral("Fuerza (plato grande)"));
    EXPECT_EQ(demo.intervals[5].cadence, 110);

    // Σ m²·s over the ten steps is 224.15 (worked by hand from the table).
    EXPECT_NEAR(demo.plannedIntensityFactor(), std::sqrt(224.15 / 365.0), 1e-12);
    EXPECT_NEAR(demo.plannedIntensityFactor(), 0.7837, 1e-4);
    // 365 / 3600 h × 0.6141 × 100 ≈ 6.23, which rounds to 6.
    EXPECT_EQ(demo.plannedTss(), 6);
    EXPECT_DOUBLE_EQ(demo.peakFtp(), 1.45);

    const auto zones = demo.timeInZones();
    ASSERT_FALSE(zones.empty());
    EXPECT_EQ(zones.front().first, 0) << "step 1 (mean 0.50) opens the map in zone 0";
    const auto z4 = std::find_if(zones.begin(), zones.end(), [](const auto& z) { return z.first == 4; });
    ASSERT_NE(z4, zones.end());
    EXPECT_EQ(z4->second, 70s) << "Pique VO2, Sprint and Umbral (mean 1.10)";
}

TEST(WorkoutTest, PlannedTssRoundsHalvesAwayFromZero)
{
    // One hour at 0.5 gives exactly 25; 1.5 h at sqrt(1/6) gives 25.0 too; pick a case landing on .5:
    // 3 h 18 min at IF 0.5 -> 3.3 × 0.25 × 100 = 82.5 -> 83.
    const Workout w{.intervals = {step(3h + 18min, 0.5, 0.5)}};
    // Truncating and rounding half to even would both give 82.
    EXPECT_EQ(w.plannedTss(), 83);
}

} // namespace
