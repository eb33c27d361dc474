/*
 * Checks the figures a recorded ride derives from its samples: power averages and energy, training
 * load, distance, climb and end time. Small helpers build rides with one sample per second, and
 * each test then sets only the fields its figure depends on. Much of it concerns absent readings,
 * which some figures skip and others count as zero, and the rounding of halves.
 */
#include "domain/recorded_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h;

// One sample per second; `powers[i]` is the power of second i + 1.
RecordedSession rideOf(const std::vector<std::optional<int>>& powers, std::optional<int> ftp = 250)
{
    RecordedSession session{.id = QStringLiteral("ride"), .startedAt = kStart, .ftpWatts = ftp};
    for (size_t i = 0; i < powers.size(); ++i) {
        // The first sample lies one second after the start, so the last one's elapsed time equals
        // the ride's duration.
        const Micros elapsed = std::chrono::seconds{i + 1};
        session.samples.push_back(
            RecordedSample{.elapsed = elapsed, .timestamp = kStart + elapsed, .power = powers[i]});
    }
    session.duration = std::chrono::seconds{powers.size()};
    return session;
}

std::vector<std::optional<int>> repeat(int count, std::optional<int> power)
{
    return std::vector<std::optional<int>>(size_t(count), power);
}

std::vector<std::optional<int>> concat(std::vector<std::optional<int>> a, const std::vector<std::optional<int>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Under 60 samples the result is the plain average of the powers present: 29 readings of 100 W and
// 30 absent ones give 100, not 49. From 60 on, absent powers count as 0 W in the rolling means, so
// the count of samples decides how a gap is treated.
TEST(RecordedSessionTest, NormalizedPowerSwitchesFromTheAverageAtSixtySamples)
{
    struct Case {
        const char* name;
        std::vector<std::optional<int>> powers;
        std::optional<int> np;
    };
    // 30 × 0 W then 30 × 300 W: 31 rolling means 0, 10, …, 300 W; (10⁴ · Σk⁴ / 31)^¼ = 203.09.
    const Case cases[] = {
        {"59 at 200 W: the average", repeat(59, 200), 200},
        {"59 with absent powers: the average of the present ones", concat(repeat(29, 100), repeat(30, std::nullopt)),
         100},
        {"no power at all under 60", repeat(10, std::nullopt), std::nullopt},
        {"60 at 200 W", repeat(60, 200), 200},
        {"30 x 0 W then 30 x 300 W", concat(repeat(30, 0), repeat(30, 300)), 203},
        {"absent counts 0 W from 60 on", concat(repeat(30, std::nullopt), repeat(30, 300)), 203},
        {"a hard end weighs more than its average of 175 W", concat(repeat(90, 100), repeat(30, 400)), 223},
    };
    // The last case has 91 windows of 30 samples: 61 at 100 W, then 110, 120, … up to 400 W. The
    // fourth root of their mean fourth power is about 222.7, hence 223.
    for (const auto& c : cases)
        EXPECT_EQ(rideOf(c.powers).normalizedPower(), c.np) << c.name;

    // The fourth-power mean written out, so the 203 above is not just a copied number.
    double sum = 0;
    // A window holding k of the 300 W samples averages 300k / 30 = 10k watts, for k from 0 to 30.
    for (int k = 0; k <= 30; ++k)
        sum += std::pow(10.0 * k, 4);
    EXPECT_NEAR(std::pow(sum / 31, 0.25), 203.09, 0.01);
}

TEST(RecordedSessionTest, AveragesMaximaAndKilojoulesIgnoreOrZeroAbsentReadings)
{
    // Averages divide by the readings present, so power is 400 / 2, not 400 / 3. Cadence and heart
    // rate each miss a different sample, so each needs its own count.
    RecordedSession session = rideOf({100, std::nullopt, 300});
    session.samples[0].cadence = 90;
    session.samples[1].cadence = 91;
    session.samples[0].heartRate = 140;
    session.samples[2].heartRate = 151;
    EXPECT_EQ(session.avgPower(), 200);
    EXPECT_EQ(session.maxPower(), 300);
    EXPECT_EQ(session.kilojoules(), 0) << "400 J rounds to 0 kJ";
    EXPECT_EQ(session.avgCadence(), 91) << "90.5 rounds half away from zero";
    EXPECT_EQ(session.avgHeartRate(), 146) << "145.5 rounds half away from zero";
    EXPECT_EQ(session.maxHeartRate(), 151);

    // Without readings an average or maximum is absent rather than 0, while energy is a sum and
    // stays 0.
    const RecordedSession empty = rideOf({std::nullopt, std::nullopt});
    EXPECT_EQ(empty.avgPower(), std::nullopt);
    EXPECT_EQ(empty.maxPower(), std::nullopt);
    EXPECT_EQ(empty.avgCadence(), std::nullopt);
    EXPECT_EQ(empty.avgHeartRate(), std::nullopt);
    EXPECT_EQ(empty.maxHeartRate(), std::nullopt);
    EXPECT_EQ(empty.kilojoules(), 0);
}

// Each sample stands for one second, so the watts add up to joules. Rounding belongs to the total:
// five samples of 100 W make 1 kJ, but rounded one by one they would make 0.
TEST(RecordedSessionTest, KilojoulesRoundHalfAwayFromZero)
{
    struct Case {
        std::vector<std::optional<int>> powers;
        int kj;
    };
    const Case cases[] = {
        {repeat(5, 100), 1},               // 500 J: a half rounds up
        {repeat(4, 100), 0},               // 400 J
        {concat(repeat(4, 100), {99}), 0}, // 499 J
        {repeat(3600, 250), 900},          // an hour at 250 W
        {{-500, -1}, -1},                  // -501 J: the trainer's power is signed
        {{-500}, -1},                      // -0.5 kJ rounds away from zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(rideOf(c.powers).kilojoules(), c.kj);
}

TEST(RecordedSessionTest, IntensityFactorAndTssNeedAPositiveFtp)
{
    RecordedSession session = rideOf(repeat(60, 200), 250);
    // Set apart from the 60 samples on purpose: the load is taken from the duration, and 60 s
    // would give just 1.
    session.duration = 2730s; // 45 min 30 s
    ASSERT_TRUE(session.intensityFactor());
    EXPECT_DOUBLE_EQ(*session.intensityFactor(), 0.8);
    EXPECT_EQ(session.tss(), 49) << "2730 / 3600 × 0.64 × 100 = 48.53";

    session.duration = 2730s + 999ms;
    EXPECT_EQ(session.tss(), 49) << "the duration counts in whole seconds";

    // An FTP of 0 is treated like a missing one, as it would otherwise be a divisor of zero.
    for (const std::optional<int> ftp : {std::optional<int>(0), std::optional<int>()}) {
        RecordedSession noFtp = rideOf(repeat(60, 200), ftp);
        EXPECT_EQ(noFtp.intensityFactor(), std::nullopt);
        EXPECT_EQ(noFtp.tss(), std::nullopt);
    }
    EXPECT_EQ(rideOf(repeat(10, std::nullopt)).tss(), std::nullopt) << "no power, no normalized power";
}

// A ride whose samples carry `values` in `field`, one per second.
RecordedSession rideWith(std::optional<double> RecordedSample::*field, const std::vector<std::optional<double>>& values)
{
    // One sample per value keeps the indexes below in range; the 100 W is filler that these
    // figures do not use.
    RecordedSession session = rideOf(repeat(int(values.size()), 100));
    for (size_t i = 0; i < values.size(); ++i)
        session.samples[i].*field = values[i];
    return session;
}

// Shared by the distance and ascent tests: the readings of one field, second by second, and the
// expected result.
struct RealFigureCase {
    std::vector<std::optional<double>> values;
    double figure;
};

TEST(RecordedSessionTest, DistanceIsTheLastPresentOne)
{
    // A trailing gap falls back to the last reading before it, and a ride without distances gives
    // 0 rather than an absent value.
    const RealFigureCase cases[] = {
        {{0.0, 5.0, std::nullopt}, 5.0},
        {{std::nullopt, std::nullopt}, 0.0},
        {{}, 0.0},
        {{1.0, 2.5, 7.25}, 7.25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rideWith(&RecordedSample::distanceMeters, c.values).distanceMeters(), c.figure);
}

TEST(RecordedSessionTest, AscentSumsRisesAcrossGapsInTheAltitudes)
{
    // Each altitude is compared with the last one present, and only rises count: 100 to 102 and
    // 101 to 103 make 4. The first altitude present is just the reference, so the 50 in the second
    // row adds nothing.
    const RealFigureCase cases[] = {
        {{100.0, std::nullopt, 102.0, 101.0, 103.0}, 4.0},
        {{std::nullopt, 50.0, std::nullopt, std::nullopt, 49.0, 52.5}, 3.5},
        {{std::nullopt, std::nullopt}, 0.0},
        {{200.0, 150.0, 100.0}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rideWith(&RecordedSample::altitudeMeters, c.values).totalAscentMeters(), c.figure);
}

TEST(RecordedSessionTest, EndsAfterItsMovingTime)
{
    RecordedSession session = rideOf(repeat(3, 100));
    // Far beyond the last sample at 3 s, which shows that the end comes from the duration and not
    // from the samples.
    session.duration = 3723s;
    EXPECT_EQ(session.endedAt(), kStart + 3723s);
}

} // namespace
