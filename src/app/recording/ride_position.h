#pragma once

#include <optional>

namespace kestrovel {

// Where the rider is, as a ride engine reports it to the recorder once per second.
struct RidePosition {
    double speedKmh = 0.0;
    double distanceMeters = 0.0;          // ridden so far
    std::optional<double> altitudeMeters; // absent on workout rides

    bool operator==(const RidePosition&) const = default;
};

} // namespace kestrovel
