/*
 * Splits a count of seconds into clock fields; the microsecond overload drops the fraction and
 * delegates.
 */
#include "core/duration_text.h"

namespace kestrovel {

QString formatDuration(std::chrono::microseconds span)
{
    return formatDurationSeconds(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

QString formatDurationSeconds(qint64 seconds)
{
    // Clamping first keeps minus signs out of the fields.
    const qint64 total = seconds < 0 ? 0 : seconds;
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    // Hours are unpadded and unbounded: 3725 gives "1:02:05", 90000 gives "25:00:00".
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace kestrovel
