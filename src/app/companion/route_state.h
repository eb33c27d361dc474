#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "domain/grade.h"
#include "trainer/trainer_metrics.h"

#include <QString>

#include <vector>

namespace kestrovel {

// One rider around the rider as the route message sends it; the page fills it from the riders it shows.
struct RiderGap {
    QString id;
    QString name;
    // Positive ahead of the rider, negative behind.
    int gapMeters = 0;

    bool operator==(const RiderGap&) const = default;
};

// What the route ride page publishes (mode "route"), as plain data.
struct RouteRideState {
    static constexpr int kMaxNearby = 8;
    // Riders at this distance or farther, ahead or behind, are not sent.
    static constexpr int kNearbyRangeMeters = 100;

    bool started = false;
    bool finished = false;
    // The trainer's latest readings.
    TrainerMetrics latest;
    // The virtual rider's.
    double speedKmh = 0.0;
    double distanceMeters = 0.0;
    // The recorder's moving time.
    Micros movingTime{0};
    // The route's grade at the rider.
    Grade grade;
    QString title;
    // The riders the page shows: those of the presence report first, then the simulated ones.
    std::vector<RiderGap> nearby;

    bool operator==(const RouteRideState&) const = default;
};

// The "route" message: mode, running, paused (false), idle, power, cadence and heartRate (each when known),
// speedKmh, distanceMeters, elapsedSeconds, gradePercent, title and nearby (the first 8 riders less than 100 m away
// either way, each as id, name and gap), in this order.
Json toJson(const RouteRideState& state);

} // namespace kestrovel
