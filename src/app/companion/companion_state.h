#pragma once

#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovel {

// The ride state as the companion screen reads it: every key of the "home", "workout", "done" and "route" messages
// that the screen shows, read leniently, as the other device may run another version. A list that is not an array
// reads as empty and its items that are not objects are skipped; a boolean counts only when it is exactly true;
// the texts the screen compares or shows as they are (ids, the pairing error, labels) count only when they are
// JSON text; numbers of any JSON kind are accepted and rounded or cut where shown, clamped to their range.
struct CompanionState {
    struct WorkoutEntry {
        QString id;
        // The text form when the other device sent no text.
        QString name;
        QString meta;
        QString kind;

        bool operator==(const WorkoutEntry&) const = default;
    };
    struct RouteEntry {
        QString id;
        QString name;
        QString meta;

        bool operator==(const RouteEntry&) const = default;
    };
    struct DeviceEntry {
        QString id;
        QString name;
        // The value as it came, in its text form.
        QString rssi;

        bool operator==(const DeviceEntry&) const = default;
    };
    struct StepEntry {
        QString label;
        std::int64_t seconds = 0;
        std::optional<std::int64_t> watts;
        std::optional<std::int64_t> wattsEnd;

        bool operator==(const StepEntry&) const = default;
    };

    QString mode;
    std::optional<QString> title;
    bool running = false;
    bool paused = false;
    bool idle = false;

    // "home"
    std::optional<QString> profileName;
    bool canStart = false;
    bool simulated = false;
    bool scanning = false;
    bool connecting = false;
    std::vector<WorkoutEntry> workouts;
    std::vector<RouteEntry> routes;
    std::vector<DeviceEntry> trainers;
    std::vector<DeviceEntry> straps;
    std::optional<QString> selectedTrainerId;
    std::optional<QString> selectedStrapId;
    std::optional<QString> pairError;

    // "workout", "done" and "route"
    std::optional<QString> stepLabel;
    // Cut to a whole number; out of range values are clamped, so they index no step.
    std::optional<int> stepIndex;
    std::optional<double> remainingStepSeconds;
    std::optional<double> ergBias;
    std::optional<double> power;
    std::optional<double> cadence;
    std::optional<double> heartRate;
    std::optional<double> elapsedSeconds;
    std::optional<double> distanceMeters;
    std::vector<StepEntry> steps;
    bool saving = false;
    bool empty = false;

    bool operator==(const CompanionState&) const = default;
};

// Reads one ride state object; never throws on a value of an unexpected shape. `state` must be a JSON object (the
// caller has checked it); anything else reads as a state with no keys.
CompanionState companionStateFromJson(const ParsedJson& state);

// The items of a list key: nothing when the value is not an array, and of an array only its object items.
std::vector<const ParsedJson*> companionItems(const ParsedJson& object, std::string_view key);

} // namespace kestrovel
