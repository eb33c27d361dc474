#pragma once

#include "core/clock.h"

#include <QDateTime>

namespace kestrovel {

// Local-time view of a wall time, for display and for local-day rules. Sub-millisecond digits are dropped. Apart
// from clock.h so that code that only keeps or compares times does not compile QDateTime.
QDateTime toLocalDateTime(WallTime t);
WallTime fromDateTime(const QDateTime& t);

} // namespace kestrovel
