/*
 * Picks the route offers from a candidate list: a search over the recent names finds the lead
 * offer, sameHubRoute keeps that route from being offered twice, and the shuffled remainder fills
 * the places left.
 */
#include "ui/hub/hub_route.h"

#include <algorithm>

namespace kestrovel {

bool sameHubRoute(const HubRoute& a, const HubRoute& b)
{
    if (a.worldId && b.worldId)
        return *a.worldId == *b.worldId;
    return a.route.name == b.route.name;
}

std::vector<HubRoute> suggestHubRoutes(int wanted, const std::vector<HubRoute>& candidates,
                                       const QStringList& recentNames, std::mt19937& random)
{
    if (wanted <= 0 || candidates.empty())
        return {};
    std::optional<HubRoute> favourite;
    // The first name that has a candidate wins; names without one are passed over, and no match
    // leaves the favourite empty.
    for (const QString& name : recentNames) {
        const auto match = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const HubRoute& candidate) { return candidate.route.name == name; });
        if (match != candidates.end()) {
            favourite = *match;
            break;
        }
    }
    std::vector<HubRoute> others;
    for (const HubRoute& candidate : candidates) {
        // Every candidate equal to the favourite drops out, so 5 candidates holding it twice give
        // 4 offers even when 5 are wanted.
        if (!favourite || !sameHubRoute(candidate, *favourite))
            others.push_back(candidate);
    }
    std::shuffle(others.begin(), others.end(), random);

    const std::size_t limit = std::min(std::size_t(wanted), candidates.size());
    std::vector<HubRoute> offers;
    if (favourite)
        offers.push_back(*favourite);
    for (HubRoute& other : others) {
        if (offers.size() >= limit)
            break;
        offers.push_back(std::move(other));
    }
    return offers;
}

} // namespace kestrovel
