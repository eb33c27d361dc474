#pragma once

#include "core/clock.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kestrovel {

// One step of a workout: a fixed time at a fraction of FTP, steady (startFtp == endFtp) or a linear ramp.
struct WorkoutInterval {
    Micros duration{0};
    double startFtp = 0.0;
    double endFtp = 0.0;
    // Display text; inside a catalogue workout a label key.
    std::optional<QString> label;
    // Target rpm shown to the rider; never sent to the trainer.
    std::optional<int> cadence;

    bool isSteady() const { return startFtp == endFtp; }
    // Intensity at `sinceStart` into the step, the ramp clamped to the step's ends.
    double ftpAt(Micros sinceStart) const;

    bool operator==(const WorkoutInterval&) const = default;
};

// Zones of intensity (fractions of FTP), limits 0.56, 0.76, 0.88 and 1.05: zone 0 below 0.56 … zone 4 from 1.05.
int workoutZoneOf(double intensity);

struct Workout {
    QString name;
    std::vector<WorkoutInterval> intervals;

    Micros totalDuration() const;
    // Sum of the first i durations; the total for i at or past the count.
    Micros startOf(int i) const;
    // The step being ridden at t: the first whose cumulative end is later than t. Nothing at or after the total.
    std::optional<int> intervalIndexAt(Micros t) const;
    // Intensity at t; 0.0 at or after the total.
    double ftpAt(Micros t) const;
    Micros remainingInInterval(Micros t) const;
    double peakFtp() const;
    double plannedIntensityFactor() const;
    int plannedTss() const;
    // Planned time per zone (steps grouped by their mean intensity), in the order each zone first occurs.
    std::vector<std::pair<int, Micros>> timeInZones() const;

    bool operator==(const Workout&) const = default;
};

// Ridden when a workout ride starts without a chosen workout.
const Workout& demoWorkout();

} // namespace kestrovel
