#pragma once

// A store as a long-time rider's: 10,000 rides of 20 minutes (1,200 samples each, twelve million in all), shared by
// the benchmarks of the start-up.

#include <qcoro/qcorotask.h>

namespace kestrovel {
class AppDatabase;
}

namespace kestrovel::bench {

inline constexpr int kStoredRides = 10'000;
inline constexpr int kStoredRideSeconds = 20 * 60;

// Writes the active profile "p1" and the rides with their samples. Every tenth ride is a route ride (no target
// power); one in fifty is deleted. The figures match the samples, about 203 W at 8 m/s, which the flat replay at
// that power does not call over-counted. `synced` marks every ride as uploaded already.
QCoro::Task<> fillStoredRides(AppDatabase& db, bool synced);

} // namespace kestrovel::bench
