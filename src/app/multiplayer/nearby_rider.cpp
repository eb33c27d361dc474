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

} // namespace kestrovel
