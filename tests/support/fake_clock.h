#pragma once

#include "core/clock.h"

namespace kestrovel {

// A clock that moves only when told. Starts at 2024-01-01 00:00:00 UTC on the wall and 1000 s on the monotonic.
class FakeClock final : public Clock {
public:
    WallTime now() const override { return m_wall; }
    MonoTime monotonic() const override { return m_mono; }

    // Time passes: both clocks move.
    void advance(Micros d);
    // The wall clock is stepped (NTP, the rider's settings); the monotonic clock does not move.
    void stepWall(Micros d) { m_wall += d; }
    void setWall(WallTime t) { m_wall = t; }

private:
    WallTime m_wall{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}};
    MonoTime m_mono{std::chrono::seconds{1000}};
};

} // namespace kestrovel
