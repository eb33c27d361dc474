#pragma once

#include <optional>

namespace kestrovel {

// The rider's side of a presence report, taken from the route ride the moment a report is sent.
struct RiderSnapshot {
    double distanceMeters = 0.0; // ridden, laps included
    int lap = 0;                 // completed laps
    std::optional<int> power;    // W
    double speedKmh = 0.0;
    std::optional<int> cadence;   // rpm
    std::optional<int> heartRate; // bpm

    bool operator==(const RiderSnapshot&) const = default;
};

} // namespace kestrovel
