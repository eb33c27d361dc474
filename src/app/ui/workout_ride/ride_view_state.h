#pragma once

#include "core/clock.h"
#include "domain/medal_grant.h"
#include "domain/metric_key.h"
#include "domain/workout.h"
#include "erg/segment_scorer.h"
#include "erg/workout_runner.h"
#include "trainer/trainer_metrics.h"
#include "ui/views/workout_graph.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

class SessionRecorder;

// What the workout ride page hands the view beside its engine objects.
struct RideViewPageInputs {
    std::optional<QColor> kitColor;
    bool focusMode = false;
    // The medal tier being shown, if any.
    std::optional<MedalGrant> medal;
    int ftp = 0;
    std::vector<TracePoint> trace;
    // The overlay's metric keys in the order the rider chose them.
    std::vector<MetricKey> selected;
    QHash<MetricKey, std::vector<double>> series;
    std::vector<double> seriesX;
    // Once the page has begun to end the ride (the trainer is being released), "Empezar" must not start it again.
    bool ending = false;

    bool operator==(const RideViewPageInputs&) const = default;
};

// Everything the workout ride views show, read from the engine objects once per redraw. The views keep no ride
// state of their own: they draw this value.
struct RideViewState {
    RunnerState state = RunnerState::Idle;
    bool autoPaused = false;
    // The workout clock and what is left of the workout and of the step.
    Micros elapsed{0};
    Micros remaining{0};
    Micros remainingInStep{0};
    std::optional<int> stepIndex;
    std::optional<WorkoutInterval> step;
    std::optional<WorkoutInterval> nextStep;
    // With the intensity bias.
    int targetWatts = 0;
    int intensityPercent = 100;
    TrainerMetrics latest;
    // The distance of the recorder's newest sample; 0 before the first.
    double distanceMeters = 0.0;
    Workout workout;
    // The scorer's star of every step, by index.
    std::vector<SegmentStar> stars;
    RideViewPageInputs page;

    bool operator==(const RideViewState&) const = default;
};

RideViewState rideViewState(const WorkoutRunner& runner, const SessionRecorder& recorder, const SegmentScorer& scorer,
                            RideViewPageInputs page);

} // namespace kestrovel
