// Feeds arbitrary answer bodies to the reader of the presence report's answer, which takes one every 2 s while
// riding. A body either gives the riders nearby or is refused with a DecodeError or a JsonTypeError; any other
// exception, a crash, or a rider with a name longer than a profile's is a finding.
#include "core/json_read.h"
#include "multiplayer/nearby_rider.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto riders = kestrovel::ridersFromPresenceAnswer(kestrovel::parseJsonObject(body));
        for (const kestrovel::NearbyRider& rider : riders) {
            if (rider.name.size() > kestrovel::NearbyRider::kMaxNameLength)
                __builtin_trap();
        }
    } catch (const kestrovel::DecodeError&) {
        // Not UTF-8 or not JSON: the report fails and the riders of the service leave the scene.
    } catch (const kestrovel::JsonTypeError&) {
        // JSON of another shape: the same.
    }
    return 0;
}
