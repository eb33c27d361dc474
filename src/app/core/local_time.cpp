/*
 * Converts wall times to QDateTime and back through whole milliseconds since the epoch.
 */
#include "core/local_time.h"

namespace kestrovel {

QDateTime toLocalDateTime(WallTime t)
{
    // Rounds down before the epoch too: -1 microsecond becomes -1 ms, not 0.
    const auto ms = std::chrono::floor<Millis>(t).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

WallTime fromDateTime(const QDateTime& t)
{
    return WallTime{Micros{t.toMSecsSinceEpoch() * 1000}};
}

} // namespace kestrovel
