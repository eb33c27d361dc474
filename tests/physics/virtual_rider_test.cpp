/*
 * Steps a simulated rider with fixed powers and grades and compares its speed and distance with
 * values worked out from the force formula. The helper feeds runs of 100 ms steps, while direct
 * calls cover one exact step, zero and negative steps and non-finite input. Speed and distance
 * carry over between steps, so an expectation depends on the steps before it.
 */
#include "physics/virtual_rider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

constexpr Micros kStep = 100ms;

void ride(VirtualRider& rider, int steps, Grade grade, double power, double draft = 0.0)
{
    for (int i = 0; i < steps; ++i)
        rider.advance(kStep, grade, power, draft);
}

TEST(VirtualRiderTest, TwoHundredWattsOnTheFlatSettlesNearNinePointTwoSeven)
{
    VirtualRider rider;
    ride(rider, 3000, Grade{}, 200.0); // five minutes
    EXPECT_NEAR(rider.speed(), 9.27, 0.01);
    EXPECT_NEAR(rider.speed() * 3.6, 33.4, 0.05);
    // Steady state: the drive balances rolling and air resistance.
    const double v = rider.speed();
    // The drive force is power times 0.97 over speed: 194 / 9.27 is about 20.9, and 4.07 + 0.196 *
    // 9.27 * 9.27 comes to about 20.9 too.
    EXPECT_NEAR(200.0 * 0.97 / v, 4.06975975 + 0.196 * v * v, 0.01);
}

TEST(VirtualRiderTest, GravityDrivesDownhillAndNeverRollsBackUphill)
{
    VirtualRider down;
    ride(down, 50, Grade::fromFraction(-0.05), 0.0);
    EXPECT_GT(down.speed(), 0.0);
    EXPECT_GT(down.distance(), 0.0);

    VirtualRider up;
    up.reset(100.0);
    EXPECT_EQ(up.speed(), 8.0);
    // 600 steps are 60 s, enough for the climb to use up the 8 m/s. The exact 0.0 shows that the
    // speed is floored and not just small.
    ride(up, 600, Grade::fromFraction(0.10), 0.0);
    EXPECT_EQ(up.speed(), 0.0);
    const double stopped = up.distance();
    ride(up, 100, Grade::fromFraction(0.10), 0.0);
    EXPECT_EQ(up.distance(), stopped);
    EXPECT_GT(stopped, 100.0);
}

TEST(VirtualRiderTest, DraftFactorIsTakenWithinZeroToHalf)
{
    struct Case {
        double given;
        double actsAs;
    };
    for (const auto& c : {Case{0.8, 0.5}, Case{-0.2, 0.0}, Case{0.3, 0.3}}) {
        VirtualRider a;
        VirtualRider b;
        a.reset(0);
        b.reset(0);
        ride(a, 20, Grade{}, 250.0, c.given);
        ride(b, 20, Grade{}, 250.0, c.actsAs);
        EXPECT_EQ(a.speed(), b.speed()) << c.given;
    }
}

TEST(VirtualRiderTest, ZeroOrNegativeStepAndNonFiniteInputs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    VirtualRider rider;
    rider.reset(10.0);
    rider.advance(0us, Grade{}, 300.0);
    rider.advance(-100ms, Grade{}, 300.0);
    EXPECT_EQ(rider.speed(), 8.0);
    EXPECT_EQ(rider.distance(), 10.0);

    // A non-finite power or grade counts as 0.
    VirtualRider bad;
    VirtualRider zero;
    bad.reset(0);
    zero.reset(0);
    bad.advance(kStep, Grade::fromFraction(nan), inf);
    zero.advance(kStep, Grade{}, 0.0);
    EXPECT_EQ(bad.speed(), zero.speed());
    bad.advance(kStep, Grade::fromFraction(-inf), nan, nan);
    zero.advance(kStep, Grade{}, 0.0);
    EXPECT_EQ(bad.speed(), zero.speed());
    EXPECT_TRUE(std::isfinite(bad.distance()));
}

TEST(VirtualRiderTest, OneStepFollowsTheFormula)
{
    // From 8 m/s at 300 W on 3 %: one second.
    VirtualRider rider;
    rider.reset(0);
    rider.advance(1s, Grade::fromFraction(0.03), 300.0);
    const double theta = std::atan(0.03);
    const double f = 300.0 * 0.97 / 8.0 - 813.95195 * std::sin(theta) - 4.06975975 * std::cos(theta) - 0.196 * 64.0;
    // The forces use the old speed: 36.375 - 24.41 - 4.07 - 12.54 is about -4.64, so the speed
    // drops by 0.056 to about 7.944.
    EXPECT_NEAR(rider.speed(), 8.0 + f / 83.0, 1e-9);
    // Distance grows by the new speed times 1 s, about 7.944 m; the old speed would give 8 m.
    EXPECT_NEAR(rider.distance(), rider.speed(), 1e-9);
}

} // namespace
