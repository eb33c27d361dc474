#pragma once

#include <QString>

#include <optional>

namespace kestrovel {

// Another rider around the rider: a simulated rider or one of the service.
struct NearbyRider {
    QString riderId; // "bot-" and the name for simulated riders
    QString name;
    int gapMeters = 0; // positive ahead of the rider, negative behind
    std::optional<int> power; // W

    bool operator==(const NearbyRider&) const = default;
};

} // namespace kestrovel
