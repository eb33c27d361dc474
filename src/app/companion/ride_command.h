#pragma once

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// The command types of the companion link. A page obeys the ones it knows and ignores every other, Unknown too.
enum class RideCommandType {
    Scan,          // hub: start its own Bluetooth scan
    SelectTrainer, // hub: choose the trainer whose device id is the target
    SelectStrap,   // hub: choose the strap of the target; "-" or no target clears it
    StartWorkout,  // hub: "plan:" and a planned workout's id, or a catalogue id
    StartRoute,    // hub: "circuito-3d" or "circuito-50"
    Pause,         // workout page
    Resume,        // workout page, route page
    Stop,          // workout page, route page: end at once
    Skip,          // workout page: next step
    GotoStep,      // workout page: the step of the rounded value
    Save,          // workout page after the finish
    Discard,       // workout page after the finish
    ErgBias,       // workout page: value above 0 raises, below 0 lowers
    RideOn,        // route page: a ride-on from the sender named by the target
    Unknown,
};

// The command's "type" text ("scan", "selectTrainer", …); Unknown for any other text.
RideCommandType rideCommandTypeOf(QStringView type);

// One command as the companion sent it: {"type": text, "value": number, "target": text}, the last two optional.
struct RideCommand {
    QString type;
    std::optional<double> value;
    std::optional<QString> target;

    RideCommandType kind() const { return rideCommandTypeOf(type); }

    bool operator==(const RideCommand&) const = default;
};

// One queued command: a JSON object whose "type" is a text, "value" a number or null and "target" a text or null;
// anything else is a JsonTypeError.
RideCommand rideCommandFromJson(const ParsedJson& json);

// An answer of the command queue, read leniently entry by entry.
struct RideCommandBatch {
    // "companionConnected" exactly true; any other value, or none, counts as false.
    bool companionConnected = false;
    // The well-formed entries of "commands" in queue order.
    std::vector<RideCommand> commands;
    // Entries that were not well-formed commands and were left out.
    int skipped = 0;
};

// Reads an answer object of the command queue. "commands" absent or null is an empty list; a "commands" of another
// kind is a JsonTypeError (the answer as a whole is not to be trusted); one malformed entry is skipped and the
// others are kept.
RideCommandBatch rideCommandBatchFromJson(const ParsedJson& answer);

// What the workout page jumps to on "gotoStep": the value rounded half away from zero, clamped to the integer range
// first (1e300 is just a step that does not exist). Nothing without a value.
std::optional<int> gotoStepIndex(const RideCommand& command);
// +1 to raise the intensity, -1 to lower it, 0 (no value, or 0) to leave it.
int ergBiasDirection(const RideCommand& command);
// The strap to choose on "selectStrap"; nothing when the target is absent or "-" (clear the choice).
std::optional<QString> strapTarget(const RideCommand& command);

// The banner of "rideOn": "👍 Ride-On a " and the sender's name, or "un ciclista" without one (or with a blank
// one). The name comes from the other device: line breaks and other control characters become blanks, it is
// trimmed and cut to kMaxRideOnName characters. Show it as plain text, never as rich text.
inline constexpr qsizetype kMaxRideOnName = 60;
QString rideOnBanner(const std::optional<QString>& target);

} // namespace kestrovel
