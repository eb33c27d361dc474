#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "domain/workout.h"
#include "erg/workout_runner.h"
#include "trainer/trainer_metrics.h"

#include <QString>

#include <optional>

namespace kestrovel {

// What the workout ride page publishes while it has no finished session (mode "workout"), as plain data.
struct WorkoutRideState {
    static constexpr qsizetype kMaxStepLabelLength = 80;

    RunnerState state = RunnerState::Idle;
    // The workout clock.
    Micros elapsed{0};
    Workout workout;
    // The rider's FTP: the step watts. The intensity bias does not change them.
    int ftpWatts = 0;
    // The runner's intensity bias (1.0 as planned).
    double bias = 1.0;
    // The runner's latest readings.
    TrainerMetrics latest;
    // The distance of the recorder's latest sample; 0 before the first.
    double distanceMeters = 0.0;

    bool operator==(const WorkoutRideState&) const = default;
};

// The "workout" message: mode, running, paused, idle, elapsedSeconds, title, stepLabel (when the current step has
// a label, whole), stepIndex (inside the workout), stepCount, remainingStepSeconds, ergBias, then, when not idle,
// power, cadence and heartRate (each when known), speedKmh (null when unknown) and distanceMeters, and last the
// steps, in this order.
Json toJson(const WorkoutRideState& state);

// One step entry per step: label (cut to 80 characters, "" without one), seconds, watts = round(FTP × startFtp),
// and wattsEnd = round(endFtp × FTP) for a ramp only.
Json stepEntries(const Workout& workout, int ftpWatts);

// What the workout ride page publishes after the finish until the rider saves or discards (mode "done").
struct DoneRideState {
    QString title;
    Micros movingTime{0};
    double distanceMeters = 0.0;
    std::optional<int> averagePower;
    bool saving = false;
    // The session has no samples.
    bool empty = true;

    bool operator==(const DoneRideState&) const = default;
};

// The "done" message: mode, running, paused, title, elapsedSeconds, distanceMeters, power (with an average
// power), saving and empty, in this order.
Json toJson(const DoneRideState& state);

} // namespace kestrovel
