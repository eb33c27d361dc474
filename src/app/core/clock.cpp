/*
 * Reads the system clocks at microsecond precision and converts wall times to and from Unix
 * seconds.
 */
#include "core/clock.h"

namespace kestrovel {

WallTime SystemClock::now() const
{
    return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
}

MonoTime SystemClock::monotonic() const
{
    return std::chrono::time_point_cast<Micros>(std::chrono::steady_clock::now());
}

WallTime fromUnixSeconds(long long seconds)
{
    return WallTime{std::chrono::seconds{seconds}};
}

long long toUnixSeconds(WallTime t)
{
    // A duration_cast would cut towards zero, turning -0.5 s into 0 instead of -1.
    return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

} // namespace kestrovel
