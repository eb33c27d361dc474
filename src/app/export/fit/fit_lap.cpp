/*
 * Cuts a ride into laps in two passes: the first collects the index where each run of equal
 * interval indexes starts, the second builds one lap per run. Neighbouring laps share the boundary
 * sample for time, moving time and distance, while averages and maxima come from a lap's own
 * samples. A ride with a single run skips the second pass and takes the session's totals.
 */
#include "export/fit/fit_lap.h"

#include "core/numbers.h"
#include "domain/recorded_session.h"

#include <algorithm>

namespace kestrovel {

namespace {

// Whole milliseconds, as the file counts them: the laps' moving times then add up to the ride's exactly.
Micros wholeMillis(Micros t)
{
    // Applied to the boundaries, not to the differences. With boundaries at 0, 10.0006 and 20.0012
    // s the laps get 10.000 and 10.001 s, together the 20.001 s of the ride; flooring each
    // difference would lose a millisecond.
    return std::chrono::floor<std::chrono::milliseconds>(t);
}

FitLap wholeRide(const RecordedSession& session, WallTime end)
{
    return FitLap{.start = session.startedAt,
                  .end = end,
                  .wallSpan = std::max(Micros{0}, end - session.startedAt),
                  .movingTime = session.duration,
                  .distanceMeters = session.distanceMeters(),
                  .avgPower = session.avgPower(),
                  .maxPower = session.maxPower(),
                  .avgCadence = session.avgCadence(),
                  .avgHeartRate = session.avgHeartRate(),
                  .maxHeartRate = session.maxHeartRate(),
                  .kilojoules = session.kilojoules()};
}

} // namespace

std::vector<FitLap> fitLaps(const RecordedSession& session)
{
    const auto& samples = session.samples;
    // Must come first: the code below takes a sample at index 0 for granted and calls back().
    if (samples.empty())
        return {FitLap{.start = session.startedAt,
                       .end = session.endedAt(),
                       .wallSpan = session.duration,
                       .movingTime = session.duration}};

    // Each sample is compared with the first of its run, so indexes 0, 0, 1, 1, 0 give the starts
    // 0, 2, 4.
    std::vector<size_t> groupStarts{0};
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].intervalIndex != samples[groupStarts.back()].intervalIndex)
            groupStarts.push_back(i);
    }
    if (groupStarts.size() == 1)
        return {wholeRide(session, samples.back().timestamp)};

    std::vector<FitLap> laps;
    laps.reserve(groupStarts.size());
    for (size_t g = 0; g < groupStarts.size(); ++g) {
        const bool lastGroup = g + 1 == groupStarts.size();
        const size_t first = groupStarts[g];
        const size_t end = lastGroup ? samples.size() : groupStarts[g + 1];
        // A lap ends where the next one starts, so the laps cover the ride without gaps.
        const RecordedSample& endSample = lastGroup ? samples.back() : samples[end];

        FitLap lap;
        lap.start = g == 0 ? session.startedAt : samples[first].timestamp;
        lap.end = endSample.timestamp;
        // A wall clock set back during the ride must not give a negative lap.
        lap.wallSpan = std::max(Micros{0}, lap.end - lap.start);
        // The first lap counts from zero and the last to the session's duration, so moving time
        // before the first sample or after the last one is not lost.
        const Micros movingStart = g == 0 ? Micros{0} : samples[first].elapsed;
        const Micros movingEnd = lastGroup ? session.duration : endSample.elapsed;
        lap.movingTime = std::max(Micros{0}, wholeMillis(movingEnd) - wholeMillis(movingStart));
        // Distances are running totals: 1200 m at the start and 1500 m at the end make 300 m. A
        // missing end reading falls back to the base and gives 0.
        const double base = g == 0 ? 0.0 : samples[first].distanceMeters.value_or(0.0);
        lap.distanceMeters = std::max(0.0, endSample.distanceMeters.value_or(base) - base);

        // A temporary session with copies of this lap's samples, so that the figures follow the
        // same rules as the whole ride's. The next lap's first sample is left out, although it
        // sets this lap's end.
        const RecordedSession group{
            .samples = {samples.begin() + std::ptrdiff_t(first), samples.begin() + std::ptrdiff_t(end)}};
        lap.avgPower = group.avgPower();
        lap.maxPower = group.maxPower();
        lap.avgCadence = group.avgCadence();
        lap.avgHeartRate = group.avgHeartRate();
        lap.maxHeartRate = group.maxHeartRate();
        if (lap.avgPower) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(lap.wallSpan).count();
            lap.kilojoules = roundToInt(double(seconds) * double(*lap.avgPower) / 1000.0);
        }
        laps.push_back(lap);
    }
    return laps;
}

} // namespace kestrovel
