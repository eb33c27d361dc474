/*
 * Decides whether two picks are the same route and draws a limited list of offers from the
 * candidates. The overload without an engine only seeds one and calls the other, which does all
 * the choosing. Offers are copies, so they do not depend on the candidates afterwards.
 */
#include "routes/picked_route.h"

#include <algorithm>

namespace kestrovel {

bool isSameRoute(const PickedRoute& a, const PickedRoute& b)
{
    // When only one side has a world id, the names decide.
    if (a.worldId && b.worldId)
        return *a.worldId == *b.worldId;
    return a.route.name == b.route.name;
}

std::vector<PickedRoute> suggestRoutes(int wanted, const std::vector<PickedRoute>& candidates,
                                       const std::vector<QString>& recentNames, std::mt19937& engine)
{
    std::vector<PickedRoute> offers;
    if (wanted <= 0 || candidates.empty())
        return offers;

    const PickedRoute* favourite = nullptr;
    // Names that match no candidate are skipped, so an older ride can still supply the favourite.
    for (const QString& name : recentNames) {
        const auto named = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const PickedRoute& c) { return c.route.name == name; });
        if (named != candidates.end()) {
            favourite = &*named;
            break;
        }
    }

    std::vector<const PickedRoute*> others;
    for (const PickedRoute& candidate : candidates) {
        if (!favourite || !isSameRoute(candidate, *favourite))
            others.push_back(&candidate);
    }
    std::shuffle(others.begin(), others.end(), engine);

    // A ceiling, not a promise: wanted 4 of 4 candidates, one of them sharing the favourite's
    // world, gives 1 + 2 = 3 offers.
    const size_t limit = std::min(size_t(wanted), candidates.size());
    if (favourite)
        offers.push_back(*favourite);
    for (const PickedRoute* other : others) {
        if (offers.size() >= limit)
            break;
        offers.push_back(*other);
    }
    return offers;
}

std::vector<PickedRoute> suggestRoutes(int wanted, const std::vector<PickedRoute>& candidates,
                                       const std::vector<QString>& recentNames)
{
    std::random_device seed;
    std::mt19937 engine(seed());
    return suggestRoutes(wanted, candidates, recentNames, engine);
}

} // namespace kestrovel
