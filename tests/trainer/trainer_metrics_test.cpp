/*
 * Checks how two partial sets of trainer readings combine and how old ones are dropped. merge()
 * overlays the fields its argument has, and withoutStale() compares each reading's stamp with a
 * given monotonic time. Absent fields take part in equality, so comparing whole values also proves
 * that nothing extra appeared.
 */
#include "trainer/trainer_metrics.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const TrainerMetrics kFull{.power = 200, .cadence = 90, .speedKmh = 32.5, .heartRate = 140};

TEST(TrainerMetricsTest, MergeTakesOthersFieldsAndNeverRemovesOne)
{
    EXPECT_EQ(TrainerMetrics::empty().merge(kFull), kFull);
    EXPECT_EQ(kFull.merge(TrainerMetrics::empty()), kFull);

    const TrainerMetrics hrOnly{.heartRate = 150};
    EXPECT_EQ(kFull.merge(hrOnly), (TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 32.5, .heartRate = 150}));
    // A present value wins even when negative: -1 is carried over as it is, not taken for a
    // missing reading.
    const TrainerMetrics negative{.power = -1};
    EXPECT_EQ(hrOnly.merge(negative), (TrainerMetrics{.power = -1, .heartRate = 150}));
}

TEST(TrainerMetricsTest, ReadingsStayFreshForExactlyFiveSeconds)
{
    FakeClock clock;
    const MonoTime now = clock.monotonic();
    const MetricStamps stamps{
        {TrainerMetrics::kPowerKey, now - 5s},
        {TrainerMetrics::kCadenceKey, now - 5s - 1us},
        {TrainerMetrics::kSpeedKey, now},
        // no stamp for "hr"
    };
    // Power is exactly 5 s old and stays, cadence is 1 µs older and goes, and heart rate goes
    // because it has no stamp.
    const TrainerMetrics kept = kFull.withoutStale(stamps, now);
    EXPECT_EQ(kept, (TrainerMetrics{.power = 200, .speedKmh = 32.5}));
}

TEST(TrainerMetricsTest, AnAbsentFieldStaysAbsentWhateverItsStamp)
{
    const MonoTime now{std::chrono::seconds{100}};
    const MetricStamps stamps{{TrainerMetrics::kHeartRateKey, now}, {TrainerMetrics::kPowerKey, now}};
    EXPECT_EQ((TrainerMetrics{.power = 10}).withoutStale(stamps, now), (TrainerMetrics{.power = 10}));
}

TEST(TrainerMetricsTest, AWallClockStepDoesNotKeepAStaleReadingAlive)
{
    // Stamps live on the monotonic clock: stepping the wall clock back an hour changes nothing.
    FakeClock clock;
    const MetricStamps stamps{{TrainerMetrics::kPowerKey, clock.monotonic()}};
    clock.advance(6s);
    clock.stepWall(-1h);
    // At 6 s the power stamp is past the limit, and the other three fields have no stamp, so
    // nothing is left.
    EXPECT_EQ(kFull.withoutStale(stamps, clock.monotonic()), TrainerMetrics::empty());
}

} // namespace
