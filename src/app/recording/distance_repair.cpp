/*
 * Rides a workout's recorded powers again to get fresh speeds and distances, then weighs the new
 * total against the stored one. One rider runs through the samples in order, so its speed and
 * distance carry over from each sample to the next. The session passed in stays unchanged.
 */
#include "recording/distance_repair.h"

#include "physics/virtual_rider.h"

#include <algorithm>

namespace kestrovel {

namespace {

constexpr Micros kReplayStep{100'000};

bool hasAny(const std::vector<RecordedSample>& samples, std::optional<int> RecordedSample::*field)
{
    return std::any_of(samples.begin(), samples.end(), [field](const RecordedSample& s) { return bool(s.*field); });
}

} // namespace

std::optional<RecordedSession> withRepairedDistance(const RecordedSession& session)
{
    const auto& samples = session.samples;
    if (!hasAny(samples, &RecordedSample::power) || !hasAny(samples, &RecordedSample::targetWatts))
        return std::nullopt;

    VirtualRider rider;
    std::vector<RecordedSample> replayed;
    replayed.reserve(samples.size());
    Micros previous{0};
    for (const auto& sample : samples) {
        Micros gap = sample.elapsed - previous;
        previous = sample.elapsed;
        const double power = sample.power.value_or(0);
        // Cuts the gap into steps of at most 100 ms: 250 ms becomes 100, 100 and 50. A sample no
        // later than the one before it advances nothing.
        while (gap > Micros{0}) {
            const Micros step = std::min(gap, kReplayStep);
            rider.advance(step, Grade{}, power);
            gap -= step;
        }
        RecordedSample copy = sample;
        copy.speedKmh = rider.speed() * 3.6;
        copy.distanceMeters = rider.distance();
        replayed.push_back(copy);
    }

    const double replayedMeters = rider.distance();
    // With 10,000 m replayed, a stored 13,500 m is corrected and 12,000 m is not.
    if (replayedMeters < kRepairMinReplayedMeters
        || !(session.distanceMeters() > kRepairOverCountFactor * replayedMeters))
        return std::nullopt;
    RecordedSession corrected = session;
    corrected.samples = std::move(replayed);
    return corrected;
}

} // namespace kestrovel
