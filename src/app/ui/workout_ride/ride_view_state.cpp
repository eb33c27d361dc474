/*
 * Gathers the runner's, recorder's and scorer's current values into one value that the view can
 * compare and draw without asking them again.
 */
#include "ui/workout_ride/ride_view_state.h"

#include "recording/session_recorder.h"

namespace kestrovel {

RideViewState rideViewState(const WorkoutRunner& runner, const SessionRecorder& recorder, const SegmentScorer& scorer,
                            RideViewPageInputs page)
{
    RideViewState s;
    s.state = runner.state();
    s.autoPaused = runner.autoPaused();
    s.elapsed = runner.elapsed();
    s.remaining = runner.remaining();
    s.remainingInStep = runner.remainingInInterval();
    s.stepIndex = runner.intervalIndex();
    s.step = runner.currentInterval();
    s.nextStep = runner.nextInterval();
    s.targetWatts = runner.targetWatts();
    s.intensityPercent = runner.intensityPercent();
    s.latest = runner.latest();
    // The distance comes from the newest sample alone and is zero when there is none or it carries
    // no distance.
    const auto& samples = recorder.samples();
    if (!samples.empty())
        s.distanceMeters = samples.back().distanceMeters.value_or(0.0);
    s.workout = runner.workout();
    // One star entry per interval, in order, so an index into the stars matches the workout's
    // intervals.
    const int n = int(s.workout.intervals.size());
    s.stars.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        s.stars.push_back(scorer.starFor(i));
    s.page = std::move(page);
    return s;
}

} // namespace kestrovel
