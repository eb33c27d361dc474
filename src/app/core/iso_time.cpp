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

} // namespace

QString toIso8601Utc(WallTime t)
{
    const auto days = floor<std::chrono::days>(t);
    const year_month_day ymd{days};
    const auto inDay = t - days;
    const hh_mm_ss<Micros> hms{inDay};
    const int year = int(ymd.year());
    const QString yearText = (year >= 0 && year <= 9999)
                               ? pad(year, 4)
                               : (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(year), 6);
    const qint64 micros = hms.subseconds().count();
    const QString fraction = micros % 1000 == 0 ? pad(micros / 1000, 3) : pad(micros, 6);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(yearText, pad(unsigned(ymd.month()), 2), pad(unsigned(ymd.day()), 2), pad(hms.hours().count(), 2),
             pad(hms.minutes().count(), 2), pad(hms.seconds().count(), 2), fraction);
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
    const year_month_day ymd{floor<std::chrono::days>(time)};
    return QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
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

    const qint64 year = yearText.toLongLong();
    const qint64 days = daysFromCivil(year, num(2), num(3));
    qint64 micros = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty())
        micros = fraction.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
    const qint64 secondsOfDay = num(4) * 3600 + num(5) * 60 + num(6);
    const Micros sinceEpochAsUtc = std::chrono::days{days} + std::chrono::seconds{secondsOfDay} + Micros{micros};

    if (m.capturedLength(8) == 0) {
        // No zone: the fields are local time, read with the offset in force at that moment.
        const auto wholeDays = floor<std::chrono::days>(sinceEpochAsUtc);
        const auto rest = sinceEpochAsUtc - wholeDays;
        const auto restMs = floor<Millis>(rest);
        const QDateTime local(QDate(1970, 1, 1).addDays(wholeDays.count()),
                              QTime::fromMSecsSinceStartOfDay(int(restMs.count())), Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        return ParsedIsoTime{WallTime{Micros{local.toMSecsSinceEpoch() * 1000} + (rest - restMs)}, false};
    }
    qint64 offset = 0;
    if (!m.captured(9).isEmpty()) {
        offset = (num(10) * 60 + num(11)) * 60;
        if (m.captured(9) == QLatin1String("-"))
            offset = -offset;
    }
    return ParsedIsoTime{WallTime{sinceEpochAsUtc - std::chrono::seconds{offset}}, true};
}

} // namespace kestrovel
