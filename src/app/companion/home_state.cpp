/*
 * Turns a HomeState snapshot into the "home" message, changing nothing in the snapshot and keeping
 * nothing between calls. toJson() gathers planned and built-in workouts into one list, adds the
 * routes, and passes the same device list through deviceEntries() twice, once per kind. Workouts
 * share one entry shape, and their "kind" value and the "plan:" prefix tell the two sources apart.
 * Optional values that are not held are left out as keys rather than sent as null.
 */
#include "companion/home_state.h"

#include "companion/state_json.h"
#include "core/json_read.h"
#include "core/numbers.h"
#include "core/text_cut.h"
#include "domain/workout_catalog.h"

namespace kestrovel {

namespace {

using companion_json::text;

Json workoutEntry(const QString& id, const QString& name, const QString& meta, const char* kind)
{
    Json entry = Json::object();
    entry["id"] = text(id);
    entry["name"] = text(name);
    entry["meta"] = text(meta);
    entry["kind"] = kind;
    return entry;
}

Json routeEntry(const QString& id, const QString& name, const QString& meta)
{
    Json entry = Json::object();
    entry["id"] = text(id);
    entry["name"] = text(name);
    entry["meta"] = text(meta);
    return entry;
}

QString minutesText(std::int64_t minutes)
{
    return QString::number(minutes) + QStringLiteral(" min");
}

} // namespace

// The service's total wins even when it differs from the sum of the steps. The division is done in
// double so that the half minute survives until rounding: 90 s is 1.5 and reads "2 min", where an
// integer division would give 1.
Json plannedWorkoutEntry(const HomeState::PlannedWorkout& planned)
{
    const std::int64_t seconds
        = planned.totalSeconds.value_or(companion_json::wholeSeconds(planned.workout.totalDuration()));
    const std::int64_t minutes = roundToInt64(double(seconds) / 60.0);
    return workoutEntry(QStringLiteral("plan:") + planned.id, planned.workout.name, minutesText(minutes), "plan");
}

Json catalogWorkoutEntry(const CatalogWorkout& workout, QStringView language)
{
    // The steps are added at full precision and only the sum is rounded down, so partial minutes
    // add up: two steps of 90 s give 3 min, not 2. A lone 90 s step reads "1 min" here, unlike in
    // a planned workout.
    Micros total{0};
    for (const auto& step : workout.intervals)
        total += step.duration;
    const std::int64_t minutes = std::chrono::floor<std::chrono::minutes>(total).count();
    const QString meta = categoryLabel(workout.category, language) + QStringLiteral(" · ") + minutesText(minutes);
    return workoutEntry(workout.id, workout.nameFor(language), meta, "catalog");
}

// A device that has both kinds passes the flag test in both calls and so appears under trainers
// and under straps. The order of the input is kept, which decides who falls within the limit.
Json deviceEntries(const QList<DiscoveredDevice>& devices, BleDeviceKind kind)
{
    Json entries = Json::array();
    int considered = 0;
    for (const DiscoveredDevice& device : devices) {
        if (!device.kinds.testFlag(kind))
            continue;
        // Counted before the id check, so a device left out for its long id still uses up a place:
        // with 20 trainers of which the third has an id of 90 characters, 15 entries result.
        if (++considered > HomeState::kMaxDevicesPerKind)
            break;
        // A cut id would name another device in the companion's commands: such a device is left out whole.
        if (device.id.size() > HomeState::kMaxDeviceIdLength)
            continue;
        Json entry = Json::object();
        entry["id"] = text(device.id);
        entry["name"] = text(cutText(device.name, HomeState::kMaxDeviceNameLength));
        entry["rssi"] = device.rssi;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Json toJson(const HomeState& state)
{
    Json workouts = Json::array();
    for (const auto& planned : state.planned)
        workouts.push_back(plannedWorkoutEntry(planned));
    for (const auto& workout : workoutCatalog())
        workouts.push_back(catalogWorkoutEntry(workout, state.language));

    Json routes = Json::array();
    // Without the 3D circuit its entry is missing, while the 50 km one is added in either case, so
    // the list is never empty. The distance keeps one decimal: 12340 m reads "12.3 km".
    if (state.circuit3d) {
        const QString km = QString::number(state.circuit3d->distanceMeters / 1000.0, 'f', 1);
        routes.push_back(routeEntry(QStringLiteral("circuito-3d"), state.circuit3d->name, km + QStringLiteral(" km")));
    }
    routes.push_back(routeEntry(QStringLiteral("circuito-50"), QStringLiteral("Circuito de prueba · 50 km"),
                                QStringLiteral("50 km · se repite")));

    Json json = Json::object();
    json["mode"] = "home";
    json["running"] = false;
    json["paused"] = false;
    json["title"] = "En el menú";
    if (state.profileName)
        json["profileName"] = text(*state.profileName);
    json["canStart"] = state.profileName.has_value();
    json["workouts"] = std::move(workouts);
    json["routes"] = std::move(routes);
    json["simulado"] = false;
    json["scanning"] = state.scanning;
    json["connecting"] = state.connecting;
    json["trainers"] = deviceEntries(state.devices, BleDeviceKind::Trainer);
    json["straps"] = deviceEntries(state.devices, BleDeviceKind::HeartRate);
    if (state.selectedTrainerId)
        json["selectedTrainerId"] = text(*state.selectedTrainerId);
    if (state.selectedStrapId)
        json["selectedStrapId"] = text(*state.selectedStrapId);
    if (state.pairError)
        json["pairError"] = text(cutText(*state.pairError, HomeState::kMaxPairErrorLength));
    return json;
}

} // namespace kestrovel
