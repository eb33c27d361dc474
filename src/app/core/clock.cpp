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

QDateTime toLocalDateTime(WallTime t)
{
    const auto ms = std::chrono::floor<Millis>(t).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

WallTime fromDateTime(const QDateTime& t)
{
    return WallTime{Micros{t.toMSecsSinceEpoch() * 1000}};
}

WallTime fromUnixSeconds(qint64 seconds)
{
    return WallTime{std::chrono::seconds{seconds}};
}

qint64 toUnixSeconds(WallTime t)
{
    return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

} // namespace kestrovel
