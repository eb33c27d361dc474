#pragma once

#include "core/clock.h"
#include "multiplayer/bot.h"
#include "multiplayer/nearby_rider.h"

#include <vector>

namespace kestrovel {

struct CourseRoute;

// The six simulated riders of a route ride. The route ride page owns one, advances it after every step of the
// route ride controller once the ride has started, and asks it for the riders around the rider when it redraws.
class BotPack {
public:
    // Like the controller, a longer step (a stall) counts as this much.
    static constexpr Micros kMaxStep{2'000'000};

    // Nico, Lucía, Fede, Sofi, Diego and Vale at their start distances; the same riders on every run.
    BotPack();

    const std::vector<Bot>& bots() const { return m_bots; }

    // Every bot rides `step`; a step under 1 µs changes nothing.
    void advance(const CourseRoute& route, Micros step);
    // All six, in order, with the gap to the rider's distance (laps included, never wrapped) in whole metres and
    // their power in whole watts.
    std::vector<NearbyRider> nearby(double riderDistanceMeters) const;

private:
    std::vector<Bot> m_bots;
};

} // namespace kestrovel
