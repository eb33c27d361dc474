#pragma once

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// Another rider around the rider: a simulated rider or one of the service.
struct NearbyRider {
    // A rider's name is a profile name (at most 60 characters); a longer one from the service is cut to this.
    static constexpr qsizetype kMaxNameLength = 60;

    QString riderId;          // "bot-" and the name for simulated riders
    QString name;             // shown on the scene: always as plain text
    int gapMeters = 0;        // positive ahead of the rider, negative behind
    std::optional<int> power; // W

    // One rider of the service's presence answer: "riderId" and "name" texts and "gapMeters" a number, all
    // required; "power", "speedKmh" and "heartRate" numbers or null (the last two checked, not kept). The gap and
    // the power are rounded half away from zero after clamping to the integer range; the name is cut to
    // kMaxNameLength. Anything else is a JsonTypeError.
    static NearbyRider fromJson(const ParsedJson& json);

    bool operator==(const NearbyRider&) const = default;
};

// The riders of a presence answer object, in the service's order: "riders" must be a list whose every entry reads
// with NearbyRider::fromJson; anything else is a JsonTypeError.
std::vector<NearbyRider> ridersFromPresenceAnswer(const ParsedJson& answer);

} // namespace kestrovel
