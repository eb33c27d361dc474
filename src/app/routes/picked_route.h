#pragma once

#include "domain/course_route.h"

#include <QString>

#include <optional>
#include <random>
#include <vector>

namespace kestrovel {

// The world ids of the built-in routes; a catalogue route's is CatalogRouteInfo::worldId().
inline const QString kCircuit3dWorldId = QStringLiteral("circuito-3d");
inline const QString kDemoCircuitWorldId = QStringLiteral("circuito-50");

// A route chosen to ride, with the world that the ride page draws and shares presence in: "circuito-3d",
// "circuito-50", "gpx-" and a catalogue id, or none for a file that the rider imported.
struct PickedRoute {
    CourseRoute route;
    std::optional<QString> worldId;

    bool operator==(const PickedRoute&) const = default;
};

// Whether two picks are the same route: by world id when both have one, else by the routes' names.
bool isSameRoute(const PickedRoute& a, const PickedRoute& b);

// The routes the hub offers, at most min(wanted, candidates): first the favourite, the first candidate named as
// the newest of `recentNames` (newest first) that names any candidate, then the other candidates in an order
// shuffled by `engine`, every candidate that is the same route as the favourite left out. So two candidates of one
// world can give fewer routes than asked.
std::vector<PickedRoute> suggestRoutes(int wanted, const std::vector<PickedRoute>& candidates,
                                       const std::vector<QString>& recentNames, std::mt19937& engine);
// The same with a fresh engine seeded from std::random_device: a new order on every call.
std::vector<PickedRoute> suggestRoutes(int wanted, const std::vector<PickedRoute>& candidates,
                                       const std::vector<QString>& recentNames);

} // namespace kestrovel
