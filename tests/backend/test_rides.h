#pragma once

#include "core/uuid.h"
#include "domain/recorded_session.h"

#include <chrono>
#include <optional>

namespace kestrovel::test {

struct RideShape {
    int seconds = 10;
    std::optional<int> power = 200;
    std::optional<int> heartRate = 140;
    std::optional<int> cadence = 90;
    std::optional<int> ftpWatts = 250;
    const char* workoutName = "Sweet spot"; // none when null
    // Route rides carry an altitude; this one climbs 1 m a second.
    bool climbs = false;
};

// A ride of one sample a second at steady readings, 8 m a second.
inline RecordedSession rideOf(WallTime startedAt, RideShape shape = {})
{
    using namespace std::chrono;
    RecordedSession ride{
        .id = newUuidV4(),
        .startedAt = startedAt,
        .duration = seconds{shape.seconds},
        .workoutName = shape.workoutName ? std::optional(QString::fromUtf8(shape.workoutName)) : std::nullopt,
        .ftpWatts = shape.ftpWatts,
    };
    for (int i = 1; i <= shape.seconds; ++i) {
        ride.samples.push_back(RecordedSample{
            .elapsed = seconds{i},
            .timestamp = startedAt + seconds{i},
            .power = shape.power,
            .cadence = shape.cadence,
            .heartRate = shape.heartRate,
            .speedKmh = 28.8,
            .distanceMeters = 8.0 * i,
            .altitudeMeters = shape.climbs ? std::optional(100.0 + i) : std::nullopt,
        });
    }
    return ride;
}

} // namespace kestrovel::test
