/*
 * Combines partial readings and filters out old ones, returning new values and leaving the inputs
 * as they were.
 */
#include "trainer/trainer_metrics.h"

namespace kestrovel {

const TrainerMetrics& TrainerMetrics::empty()
{
    static const TrainerMetrics value;
    return value;
}

TrainerMetrics TrainerMetrics::merge(const TrainerMetrics& other) const
{
    // Presence decides, not the number: power 200 and cadence 90 merged with power 0 alone give
    // power 0 and cadence 90.
    return TrainerMetrics{
        .power = other.power ? other.power : power,
        .cadence = other.cadence ? other.cadence : cadence,
        .speedKmh = other.speedKmh ? other.speedKmh : speedKmh,
        .heartRate = other.heartRate ? other.heartRate : heartRate,
    };
}

TrainerMetrics TrainerMetrics::withoutStale(const MetricStamps& lastSeen, MonoTime now) const
{
    const auto fresh = [&](const QString& key) {
        const auto it = lastSeen.constFind(key);
        // The end check must come first, as a missing stamp has no value to read. An age of
        // 5,000,000 µs passes, 5,000,001 does not.
        return it != lastSeen.constEnd() && now - it.value() <= kFreshFor;
    };
    TrainerMetrics out;
    if (power && fresh(kPowerKey))
        out.power = power;
    if (cadence && fresh(kCadenceKey))
        out.cadence = cadence;
    if (speedKmh && fresh(kSpeedKey))
        out.speedKmh = speedKmh;
    if (heartRate && fresh(kHeartRateKey))
        out.heartRate = heartRate;
    return out;
}

} // namespace kestrovel
