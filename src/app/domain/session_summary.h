#pragma once

#include "core/clock.h"

#include <QString>

#include <chrono>
#include <optional>

namespace kestrovel {

// One line of the ride history, as the session store lists it; the medal rules also build one for the ride in
// progress.
struct SessionSummary {
    QString id;
    WallTime startedAt;
    std::chrono::seconds duration{0}; // moving time, whole seconds
    std::optional<QString> workoutName;
    std::optional<int> avgPower;        // W
    std::optional<int> normalizedPower; // W
    std::optional<int> tss;
    double distanceMeters = 0.0;
    int kilojoules = 0;

    bool operator==(const SessionSummary&) const = default;
};

} // namespace kestrovel
