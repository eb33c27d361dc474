#include "core/iso_time.h"

#include "core/local_time.h"

#include <QRegularExpression>

namespace kestrovel {

namespace {

using namespace std::chrono;

QString pad(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Days since 1970-01-01 of a proleptic Gregorian date; month may lie outside 1..12 and day outside the month.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    const qint64 y = month <= 2 ? year - 1 : year;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 mp = (month + 9) % 12;
    const qint64 doy = (153 * mp + 2) / 5;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

struct CivilDate {
    qint64 year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

// The proleptic Gregorian date of a count of days since 1970-01-01, for any year a WallTime reaches (the standard
// library's dates stop at year 32767).
CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, unsigned(doy - (153 * mp + 2) / 5 + 1)};
}

// The times read: ±100,000,000 days around 1970, the range of ECMAScript dates. It lies well inside a WallTime's
// ±292,000 years, so every day in it is whole (a time read can be written back) and a time in it minus the present
// still fits the microsecond count.
constexpr qint64 kFarthestSeconds = 100'000'000LL * 86400;

// `micros` is the fraction after `seconds`, 0 to 999,999.
std::optional<WallTime> wallTimeOf(qint64 seconds, qint64 micros)
{
    if (seconds < -kFarthestSeconds || seconds > kFarthestSeconds || (seconds == kFarthestSeconds && micros > 0))
        return std::nullopt;
    return WallTime{std::chrono::seconds{seconds} + Micros{micros}};
}

} // namespace

QString toIso8601Utc(WallTime t)
{
    const auto days = floor<std::chrono::days>(t);
    const CivilDate date = civilFromDays(days.time_since_epoch().count());
    const hh_mm_ss<Micros> hms{t - days};
    const QString yearText = (date.year >= 0 && date.year <= 9999)
                               ? pad(date.year, 4)
                               : (date.year < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                                     + pad(std::abs(date.year), 6);
    const qint64 micros = hms.subseconds().count();
    const QString fraction = micros % 1000 == 0 ? pad(micros / 1000, 3) : pad(micros, 6);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(yearText, pad(date.month, 2), pad(date.day, 2), pad(hms.hours().count(), 2), pad(hms.minutes().count(), 2),
             pad(hms.seconds().count(), 2), fraction);
}

std::optional<WallTime> parseIso8601(const QString& text)
{
    const auto parsed = parseIso8601Detailed(text);
    if (!parsed)
        return std::nullopt;
    return parsed->time;
}

QDate ParsedIsoTime::calendarDate() const
{
    if (!zoned)
        return toLocalDateTime(time).date();
    const CivilDate date = civilFromDays(floor<std::chrono::days>(time).time_since_epoch().count());
    // Qt counts years without a year 0: the year before 1 is -1.
    return QDate(int(date.year <= 0 ? date.year - 1 : date.year), int(date.month), int(date.day));
}

std::optional<ParsedIsoTime> parseIso8601Detailed(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                       // date
                       R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));           // zone
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const auto num = [&](int group) -> qint64 {
        const QString g = m.captured(group);
        return g.isEmpty() ? 0 : g.toLongLong();
    };
    const QString yearText = m.captured(1);
    // A six-digit year needs its sign; four digits may not have one.
    if ((yearText.size() == 7) != (yearText.startsWith(QLatin1Char('+')) || yearText.startsWith(QLatin1Char('-'))))
        return std::nullopt;
    if (yearText.size() == 5 || yearText.size() == 6)
        return std::nullopt;

    // Every field has at most six digits, so counting seconds cannot overflow; the bound is checked on the result.
    const qint64 year = yearText.toLongLong();
    const qint64 days = daysFromCivil(year, num(2), num(3));
    qint64 micros = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty())
        micros = fraction.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
    const qint64 secondsAsUtc = days * 86400 + num(4) * 3600 + num(5) * 60 + num(6);

    if (m.capturedLength(8) == 0) {
        // No zone: the fields are local time, read with the offset in force at that moment.
        const qint64 wholeDays = secondsAsUtc >= 0 ? secondsAsUtc / 86400 : -((86399 - secondsAsUtc) / 86400);
        const qint64 msOfDay = (secondsAsUtc - wholeDays * 86400) * 1000 + micros / 1000;
        const QDateTime local(QDate(1970, 1, 1).addDays(wholeDays), QTime::fromMSecsSinceStartOfDay(int(msOfDay)),
                              Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        const qint64 ms = local.toMSecsSinceEpoch();
        const qint64 secondsOfLocal = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
        const auto time = wallTimeOf(secondsOfLocal, (ms - secondsOfLocal * 1000) * 1000 + micros % 1000);
        if (!time)
            return std::nullopt;
        return ParsedIsoTime{*time, false};
    }
    qint64 offset = 0;
    if (!m.captured(9).isEmpty()) {
        offset = (num(10) * 60 + num(11)) * 60;
        if (m.captured(9) == QLatin1String("-"))
            offset = -offset;
    }
    const auto time = wallTimeOf(secondsAsUtc - offset, micros);
    if (!time)
        return std::nullopt;
    return ParsedIsoTime{*time, true};
}

} // namespace kestrovel
