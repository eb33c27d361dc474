/*
 * Turns the service's parsed answer into riders, all or nothing: one entry that fails to read
 * throws out of the loop, so the caller never gets a partial list.
 */
#include "multiplayer/nearby_rider.h"

#include "core/json_read.h"
#include "core/numbers.h"
#include "core/text_cut.h"

namespace kestrovel {

NearbyRider NearbyRider::fromJson(const ParsedJson& json)
{
    NearbyRider rider;
    rider.riderId = requireText(json, "riderId");
    rider.name = cutText(requireText(json, "name"), kMaxNameLength);
    const auto gap = optionalNumber(json, "gapMeters");
    // An empty result is fine for the power but not for the gap, which has no "unknown" value, so
    // it becomes an error here.
    if (!gap)
        throw JsonTypeError("\"gapMeters\" is not a number");
    rider.gapMeters = roundToInt(*gap);
    if (const auto power = optionalNumber(json, "power"))
        rider.power = roundToInt(*power);
    // Not kept, but an answer that sends them of another type is not an answer to trust.
    optionalNumber(json, "speedKmh");
    optionalNumber(json, "heartRate");
    return rider;
}

std::vector<NearbyRider> ridersFromPresenceAnswer(const ParsedJson& answer)
{
    const ParsedJson* list = optionalArray(answer, "riders");
    // Only a null pointer is an error; a list without entries gives an empty vector.
    if (!list)
        throw JsonTypeError("\"riders\" is not a list");
    std::vector<NearbyRider> riders;
    riders.reserve(list->size());
    for (const ParsedJson& entry : *list)
        riders.push_back(NearbyRider::fromJson(entry));
    return riders;
}

} // namespace kestrovel
