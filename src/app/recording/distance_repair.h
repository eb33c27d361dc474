#pragma once

#include "domain/recorded_session.h"

#include <optional>

namespace kestrovel {

// A ride is corrected only when its replay covers at least this much...
inline constexpr double kRepairMinReplayedMeters = 500.0;
// ...and its stored distance is more than this many times the replayed one.
inline constexpr double kRepairOverCountFactor = 1.3;
// So a stored distance at or under this is never corrected, whatever the samples say.
inline constexpr double kLeastRepairedMeters = kRepairOverCountFactor * kRepairMinReplayedMeters;

// Older workout rides over-counted their distance. Replays the ride's powers through a flat-ground virtual rider
// and returns a copy with the replayed speeds and distances when the stored distance is more than 1.3 times the
// replayed one (and the replay covers at least 500 m); absent when the ride needs no correction.
// Only workout rides (samples with a target power) are replayed: a route ride's distance followed the route's
// grades, which a flat replay cannot reproduce.
std::optional<RecordedSession> withRepairedDistance(const RecordedSession& session);

} // namespace kestrovel
