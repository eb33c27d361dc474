/*
 * Builds the "route" message from the state of the route page in one pass, without keeping
 * anything between calls. The riders are filtered first, then the keys are written.
 */
#include "companion/route_state.h"

#include "companion/state_json.h"
#include "core/json_read.h"

#include <cstdlib>

namespace kestrovel {

using companion_json::real;
using companion_json::text;

Json toJson(const RouteRideState& state)
{
    Json nearby = Json::array();
    for (const RiderGap& rider : state.nearby) {
        // Only riders already accepted count towards the limit, so distant ones take no place.
        // Gaps of 99 and -99 are kept, 100 and -100 are not.
        if (int(nearby.size()) == RouteRideState::kMaxNearby)
            break;
        // Compared as a 64-bit magnitude: the gap of a rider of the service may be as far as the integer range.
        if (std::llabs(static_cast<long long>(rider.gapMeters)) >= RouteRideState::kNearbyRangeMeters)
            continue;
        Json entry = Json::object();
        entry["id"] = text(rider.id);
        entry["name"] = text(rider.name);
        entry["gap"] = rider.gapMeters;
        nearby.push_back(std::move(entry));
    }

    Json json = Json::object();
    json["mode"] = "route";
    // Before the start only "idle" is true, during the ride only "running", and after the finish
    // neither.
    json["running"] = state.started && !state.finished;
    json["paused"] = false;
    json["idle"] = !state.started;
    companion_json::putReadings(json, state.latest);
    json["speedKmh"] = real(state.speedKmh);
    json["distanceMeters"] = real(state.distanceMeters);
    json["elapsedSeconds"] = companion_json::wholeSeconds(state.movingTime);
    json["gradePercent"] = real(state.grade.percent());
    json["title"] = text(state.title);
    json["nearby"] = std::move(nearby);
    return json;
}

} // namespace kestrovel
