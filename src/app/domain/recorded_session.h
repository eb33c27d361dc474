#pragma once

#include "core/clock.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// One second of moving time of a ride.
struct RecordedSample {
    Micros elapsed{0};            // moving time at the sample
    WallTime timestamp;           // wall-clock time of the sample
    std::optional<int> power;     // W
    std::optional<int> cadence;   // rpm
    std::optional<int> heartRate; // bpm
    std::optional<double> speedKmh;
    std::optional<double> distanceMeters; // ridden since the start
    // The workout step of this second; absent on route rides and past a workout's end.
    std::optional<int> intervalIndex;
    // Route rides only; not stored in the database, so rides read back have none.
    std::optional<double> altitudeMeters;
    // The ERG target of this second; only workout rides have one.
    std::optional<int> targetWatts;

    bool operator==(const RecordedSample&) const = default;
};

// A finished ride. Every summary figure is derived from the samples on each call; nothing is cached, so a copy
// with other samples never carries stale figures. Rounding is to the nearest integer, halves away from zero.
struct RecordedSession {
    QString id; // UUID version 4
    WallTime startedAt;
    Micros duration{0};                  // moving time
    std::vector<RecordedSample> samples; // in order of elapsed
    std::optional<QString> workoutName;  // the workout's or the route's name
    std::optional<int> ftpWatts;         // the rider's FTP at the ride

    // Means and maxima over the samples that have the reading; absent when none has it.
    std::optional<int> avgPower() const;
    std::optional<int> maxPower() const;
    std::optional<int> avgCadence() const;
    std::optional<int> avgHeartRate() const;
    std::optional<int> maxHeartRate() const;
    // Under 60 samples the average power; else the fourth-power mean of the 30-sample rolling means, an absent
    // power counting 0 W.
    std::optional<int> normalizedPower() const;
    // Absent without a normalized power or without a positive FTP.
    std::optional<double> intensityFactor() const;
    // Over the whole seconds of `duration`; absent without an intensity factor.
    std::optional<int> tss() const;
    // Every sample counts one second; an absent power counts 0 W.
    int kilojoules() const;
    // The distance of the last sample that has one; 0 when none has.
    double distanceMeters() const;
    // Sum of the rises between consecutive present altitudes; a sample without altitude is skipped.
    double totalAscentMeters() const;
    WallTime endedAt() const { return startedAt + duration; }

    bool operator==(const RecordedSession&) const = default;
};

} // namespace kestrovel
