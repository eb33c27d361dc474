#pragma once

#include "domain/course_route.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <random>
#include <vector>

namespace kestrovel {

// A route the hub can start: the route and the world id the route ride uses for its scenery ("circuito-3d",
// "circuito-50", a catalogue route's id; none for an imported file). The route picker closes with one.
struct HubRoute {
    CourseRoute route;
    std::optional<QString> worldId;

    bool operator==(const HubRoute&) const = default;
};

// Two routes are the same when both carry a world id and the ids match; otherwise when their names match.
bool sameHubRoute(const HubRoute& a, const HubRoute& b);

// The routes to offer: the first candidate whose name is the newest matching recent ride name comes first (the
// favourite), then the other candidates in an order shuffled by `random`, at most min(wanted, candidates) in all.
// Nothing when `wanted` is 0 or less.
std::vector<HubRoute> suggestHubRoutes(int wanted, const std::vector<HubRoute>& candidates,
                                       const QStringList& recentNames, std::mt19937& random);

} // namespace kestrovel
