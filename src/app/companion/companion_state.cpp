/*
 * Turns the JSON ride state into a CompanionState without rejecting it for a missing or mistyped
 * member. Small readers each look up one key through member() and fall back to none, false or an
 * empty list; companionStateFromJson() combines them field by field, and companionItems() supplies
 * the entries of the lists. The readers differ in strictness: some take only text, others show any
 * value in its JSON form.
 */
#include "companion/companion_state.h"

#include "core/json_read.h"
#include "core/numbers.h"

namespace kestrovel {

namespace {

// The pointer leads into `object` and is valid only while that lives unchanged. A value that is
// not an object gives null for every key, so even an answer of the wrong shape yields an empty
// state.
const ParsedJson* member(const ParsedJson& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Strict on purpose: 1 and "true" count as false, as does a missing key.
bool exactlyTrue(const ParsedJson& object, std::string_view key)
{
    const ParsedJson* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<QString> textOrNone(const ParsedJson& object, std::string_view key)
{
    const ParsedJson* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string&>());
}

// What the screen shows of a value that should have been text: the text itself, else its JSON form.
std::optional<QString> textForm(const ParsedJson& object, std::string_view key)
{
    const ParsedJson* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return toQString(value->get_ref<const std::string&>());
    // A number -57 becomes the text "-57" and true becomes "true"; only null and a missing key
    // give none.
    return toQString(value->dump());
}

std::optional<double> numberOrNone(const ParsedJson& object, std::string_view key)
{
    const ParsedJson* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // A number that is not finite becomes 0.0 instead of none, so the conversions to whole numbers
    // below get a finite value.
    return finiteOr(value->get<double>(), 0.0);
}

std::optional<std::int64_t> roundedOrNone(const ParsedJson& object, std::string_view key)
{
    const std::optional<double> number = numberOrNone(object, key);
    if (!number)
        return std::nullopt;
    return roundToInt64(*number);
}

} // namespace

// The pointers lead into `object`, which must outlive them. Elements that are not objects are
// skipped, so positions can shift: for [{}, 5, {}] the result has two items, the second being the
// third element.
std::vector<const ParsedJson*> companionItems(const ParsedJson& object, std::string_view key)
{
    std::vector<const ParsedJson*> items;
    const ParsedJson* value = member(object, key);
    if (!value || !value->is_array())
        return items;
    items.reserve(value->size());
    for (const ParsedJson& item : *value) {
        if (item.is_object())
            items.push_back(&item);
    }
    return items;
}

CompanionState companionStateFromJson(const ParsedJson& json)
{
    CompanionState state;
    state.mode = textOrNone(json, "mode").value_or(QString());
    state.title = textForm(json, "title");
    state.running = exactlyTrue(json, "running");
    state.paused = exactlyTrue(json, "paused");
    state.idle = exactlyTrue(json, "idle");

    state.profileName = textForm(json, "profileName");
    state.canStart = exactlyTrue(json, "canStart");
    state.simulated = exactlyTrue(json, "simulado");
    state.scanning = exactlyTrue(json, "scanning");
    state.connecting = exactlyTrue(json, "connecting");
    for (const ParsedJson* item : companionItems(json, "workouts")) {
        // An entry without an id or a name is kept with empty text, so the list is as long as
        // companionItems() made it.
        state.workouts.push_back(CompanionState::WorkoutEntry{
            .id = textForm(*item, "id").value_or(QString()),
            .name = textForm(*item, "name").value_or(QString()),
            .meta = textForm(*item, "meta").value_or(QString()),
            .kind = textOrNone(*item, "kind").value_or(QString()),
        });
    }
    for (const ParsedJson* item : companionItems(json, "routes")) {
        state.routes.push_back(CompanionState::RouteEntry{
            .id = textForm(*item, "id").value_or(QString()),
            .name = textForm(*item, "name").value_or(QString()),
            .meta = textForm(*item, "meta").value_or(QString()),
        });
    }
    // Shared by trainers and straps, whose entries have the same shape. The rssi goes through
    // textForm(), so it may arrive as a number or as text.
    const auto readDevices = [&json](std::string_view key) {
        std::vector<CompanionState::DeviceEntry> devices;
        for (const ParsedJson* item : companionItems(json, key)) {
            devices.push_back(CompanionState::DeviceEntry{
                .id = textForm(*item, "id").value_or(QString()),
                .name = textForm(*item, "name").value_or(QString()),
                .rssi = textForm(*item, "rssi").value_or(QString()),
            });
        }
        return devices;
    };
    state.trainers = readDevices("trainers");
    state.straps = readDevices("straps");
    // Only real text counts as a selection; null or another type means that nothing is selected.
    state.selectedTrainerId = textOrNone(json, "selectedTrainerId");
    state.selectedStrapId = textOrNone(json, "selectedStrapId");
    state.pairError = textOrNone(json, "pairError");

    state.stepLabel = textOrNone(json, "stepLabel");
    // Without a number the field keeps its default, so a missing index is not turned into a
    // converted 0.
    if (const std::optional<double> index = numberOrNone(json, "stepIndex"))
        state.stepIndex = truncToInt(*index);
    state.remainingStepSeconds = numberOrNone(json, "remainingStepSeconds");
    state.ergBias = numberOrNone(json, "ergBias");
    state.power = numberOrNone(json, "power");
    state.cadence = numberOrNone(json, "cadence");
    state.heartRate = numberOrNone(json, "heartRate");
    state.elapsedSeconds = numberOrNone(json, "elapsedSeconds");
    state.distanceMeters = numberOrNone(json, "distanceMeters");
    for (const ParsedJson* item : companionItems(json, "steps")) {
        // Seconds are cut and watts rounded: 59.9 s becomes 59, while 199.6 W becomes 200. Missing
        // seconds count 0, but missing watts stay none, which keeps "no target" apart from a
        // target of 0 W.
        state.steps.push_back(CompanionState::StepEntry{
            .label = textOrNone(*item, "label").value_or(QString()),
            .seconds = truncToInt64(numberOrNone(*item, "seconds").value_or(0.0)),
            .watts = roundedOrNone(*item, "watts"),
            .wattsEnd = roundedOrNone(*item, "wattsEnd"),
        });
    }
    state.saving = exactlyTrue(json, "saving");
    state.empty = exactlyTrue(json, "empty");
    return state;
}

} // namespace kestrovel
