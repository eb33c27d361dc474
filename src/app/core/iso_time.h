#pragma once

#include "core/clock.h"

#include <QString>

#include <optional>

namespace kestrovel {

// ISO-8601 in UTC as the service expects it: "2024-03-01T09:05:07.250Z", with six fraction digits when the time
// has microseconds ("…07.250001Z"). Years outside 0..9999 are written with a sign and six digits.
QString toIso8601Utc(WallTime t);

// Lenient reading of the service's times: date only, "T" or space separator, optional minutes and seconds,
// '.' or ',' fraction of any length (digits past microseconds cut off), "Z" or a ±hh[:mm] offset, basic format
// without separators. A time without a zone is local time. Out-of-range fields roll over (Feb 30 is Mar 1).
// Anything else gives nothing.
std::optional<WallTime> parseIso8601(const QString& text);

} // namespace kestrovel
