/*
 * Builds the two JSON messages of the workout ride page from plain state structs, without changing
 * them. Both overloads of toJson set "mode", so a reader can tell them apart before looking at
 * other keys. The workout message derives its step position from the elapsed time on each call and
 * takes its step list from stepEntries; the done message only copies stored results. Values that
 * are missing mostly leave their key out.
 */
#include "companion/workout_state.h"

#include "companion/state_json.h"
#include "core/json_read.h"
#include "core/numbers.h"
#include "core/text_cut.h"

namespace kestrovel {

using companion_json::real;
using companion_json::text;
using companion_json::wholeSeconds;

Json stepEntries(const Workout& workout, int ftpWatts)
{
    Json steps = Json::array();
    for (const WorkoutInterval& step : workout.intervals) {
        Json entry = Json::object();
        entry["label"] = text(cutText(step.label.value_or(QString()), WorkoutRideState::kMaxStepLabelLength));
        entry["seconds"] = wholeSeconds(step.duration);
        // Targets are fractions of FTP: 200 W with startFtp 0.75 gives 150. The bias is not
        // applied here; it travels separately as "ergBias".
        entry["watts"] = roundToInt(double(ftpWatts) * step.startFtp);
        if (!step.isSteady())
            entry["wattsEnd"] = roundToInt(step.endFtp * double(ftpWatts));
        steps.push_back(std::move(entry));
    }
    return steps;
}

Json toJson(const WorkoutRideState& state)
{
    const bool idle = state.state == RunnerState::Idle;
    const std::optional<int> stepIndex = state.workout.intervalIndexAt(state.elapsed);

    Json json = Json::object();
    json["mode"] = "workout";
    json["running"] = state.state == RunnerState::Running;
    json["paused"] = state.state == RunnerState::Paused;
    json["idle"] = idle;
    json["elapsedSeconds"] = wholeSeconds(state.elapsed);
    json["title"] = text(state.workout.name);
    // Without a current step both keys stay out, and the optional must not be dereferenced.
    if (stepIndex) {
        if (const auto& label = state.workout.intervals[size_t(*stepIndex)].label)
            json["stepLabel"] = text(*label);
        json["stepIndex"] = *stepIndex;
    }
    json["stepCount"] = state.workout.intervals.size();
    json["remainingStepSeconds"] = wholeSeconds(state.workout.remainingInInterval(state.elapsed));
    // Sent as a whole percentage: a bias of 1.05 becomes 105.
    json["ergBias"] = roundToInt(state.bias * 100.0);
    if (!idle) {
        companion_json::putReadings(json, state.latest);
        // Unlike the omitted keys, an unknown speed is written as an explicit null.
        json["speedKmh"] = state.latest.speedKmh ? real(*state.latest.speedKmh) : Json();
        json["distanceMeters"] = real(state.distanceMeters);
    }
    json["steps"] = stepEntries(state.workout, state.ftpWatts);
    return json;
}

Json toJson(const DoneRideState& state)
{
    Json json = Json::object();
    json["mode"] = "done";
    json["running"] = false;
    json["paused"] = false;
    json["title"] = text(state.title);
    json["elapsedSeconds"] = wholeSeconds(state.movingTime);
    json["distanceMeters"] = real(state.distanceMeters);
    // No average leaves "power" out, which differs from an average of 0.
    if (state.averagePower)
        json["power"] = *state.averagePower;
    json["saving"] = state.saving;
    json["empty"] = state.empty;
    return json;
}

} // namespace kestrovel
