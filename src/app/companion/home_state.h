#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "domain/workout.h"
#include "trainer/discovered_device.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovel {

struct CatalogWorkout;

// What the hub publishes to the companion between rides (mode "home"): the values it holds, as plain data. The hub
// fills one each second; toJson() makes the message.
struct HomeState {
    // Limits of the message.
    static constexpr int kMaxDevicesPerKind = 16;
    static constexpr qsizetype kMaxDeviceIdLength = 80;
    static constexpr qsizetype kMaxDeviceNameLength = 80;
    static constexpr qsizetype kMaxPairErrorLength = 120;

    // What the message needs of one planned workout of the service.
    struct PlannedWorkout {
        QString id; // the service's id, without "plan:"
        Workout workout;
        // The service's own total; the steps are summed without it.
        std::optional<std::int64_t> totalSeconds;

        bool operator==(const PlannedWorkout&) const = default;
    };
    // The 3D circuit, once its model has loaded.
    struct Circuit {
        QString name;
        double distanceMeters = 0.0;

        bool operator==(const Circuit&) const = default;
    };

    // Present while a profile is active; also what makes `canStart` true.
    std::optional<QString> profileName;
    // In the hub's order; the built-in workouts follow them in catalogue order.
    std::vector<PlannedWorkout> planned;
    // "en" or "es": the names and category labels of the built-in workouts.
    QString language = QStringLiteral("es");
    std::optional<Circuit> circuit3d;
    bool scanning = false;
    bool connecting = false;
    // The hub's own found devices, strongest first.
    QList<DiscoveredDevice> devices;
    std::optional<QString> selectedTrainerId;
    std::optional<QString> selectedStrapId;
    std::optional<QString> pairError;

    bool operator==(const HomeState&) const = default;
};

// The "home" message: mode, running, paused, title, profileName (with a profile), canStart, workouts, routes,
// simulado, scanning, connecting, trainers, straps, selectedTrainerId, selectedStrapId and pairError (each when
// held), in this order; the pairing error cut to 120 characters.
Json toJson(const HomeState& state);

// One workout entry: id "plan:" and the id, the workout's name, meta the total minutes rounded half away from zero
// and " min", kind "plan".
Json plannedWorkoutEntry(const HomeState::PlannedWorkout& planned);
// One workout entry: the catalogue id, the name in `language`, meta the category label, " · ", the whole minutes
// (rounded down) and " min", kind "catalog".
Json catalogWorkoutEntry(const CatalogWorkout& workout, QStringView language);
// The entries of one kind: of the first 16 devices of that kind, those whose id has at most 80 characters, each
// with its name cut to 80 characters and its signal strength.
Json deviceEntries(const QList<DiscoveredDevice>& devices, BleDeviceKind kind);

} // namespace kestrovel
