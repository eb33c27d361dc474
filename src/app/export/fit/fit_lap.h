#pragma once

#include "core/clock.h"

#include <optional>
#include <vector>

namespace kestrovel {

struct RecordedSession;

// One lap of a FIT activity file: one workout step, or the whole ride when it has no steps.
struct FitLap {
    WallTime start;
    WallTime end;
    Micros wallSpan{0};   // end - start, pauses included: the lap's total elapsed time
    Micros movingTime{0}; // pauses left out: the lap's total timer time; the laps' add up to the ride's
    double distanceMeters = 0.0;
    std::optional<int> avgPower;
    std::optional<int> maxPower;
    std::optional<int> avgCadence;
    std::optional<int> avgHeartRate;
    std::optional<int> maxHeartRate;
    int kilojoules = 0;

    bool operator==(const FitLap&) const = default;
};

// The laps of a ride: a new lap wherever the workout step changes (a jump back to an earlier step opens a new
// one too). A ride with one step, or none (a route ride), is one lap with the ride's own figures; a ride without
// samples is one empty lap over its moving time. A lap's moving time runs from the moving time at its start to
// the one where the next lap starts (the last lap to the ride's), counted in whole milliseconds.
std::vector<FitLap> fitLaps(const RecordedSession& session);

} // namespace kestrovel
