#pragma once

#include "core/clock.h"

#include <QDate>
#include <QString>

#include <optional>

namespace kestrovel {

// ISO-8601 in UTC as the service expects it: "2024-03-01T09:05:07.250Z", with six fraction digits when the time
// has microseconds ("…07.250001Z"). Years outside 0..9999 are written with a sign and six digits.
QString toIso8601Utc(WallTime t);

// Lenient reading of the service's times: date only, "T" or space separator, optional minutes and seconds,
// '.' or ',' fraction of any length (digits past microseconds cut off), "Z" or a ±hh[:mm] offset, basic format
// without separators. A time without a zone is local time. Out-of-range fields roll over (Feb 30 is Mar 1).
// A time more than 100,000,000 days from 1970 (about 273,800 years) gives nothing, as does anything else.
std::optional<WallTime> parseIso8601(const QString& text);

// A time read by parseIso8601, and whether its text named a zone ("Z" or an offset) or was local time.
struct ParsedIsoTime {
    WallTime time;
    bool zoned = false;

    // The calendar date the time holds as written down: the UTC date of a zoned text (an offset counts as a zone,
    // its instant converted to UTC), the local date of a text without one.
    QDate calendarDate() const;
};
std::optional<ParsedIsoTime> parseIso8601Detailed(const QString& text);

} // namespace kestrovel
