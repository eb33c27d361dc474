/*
 * Tests writing and reading ISO 8601 times, with WallTime as the value in between. Writing gives
 * UTC with three or six fraction digits; reading accepts many spellings, applies a written offset
 * and takes a text without a zone as local time. parseIso8601Detailed also reports whether a zone
 * was written and which calendar date applies. Further tests cover round trips, the limits of the
 * readable range and malformed texts, which give nullopt. The last test confirms the time zone
 * that the local-time checks run in.
 */
#include "core/iso_time.h"

#include "core/local_time.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono;

namespace {

// Years must fit std::chrono::year, which ends at ±32767; the range limits further down are
// therefore built from seconds instead.
WallTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0)
{
    return WallTime{sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s}
                    + microseconds{us}};
}

TEST(IsoTimeTest, WritesUtcWithThreeOrSixFractionDigits)
{
    struct Case {
        WallTime t;
        const char* text;
    };
    // Three digits are used when the microseconds are a whole number of milliseconds: 250000 gives
    // .250, but 250001 needs .250001. The 1969 case lies before the epoch, where the count is
    // negative and the fraction must still read forwards as .999. Years above 9999 get a sign and
    // six digits.
    const Case cases[] = {
        {utc(2024, 3, 1, 9, 5, 7), "2024-03-01T09:05:07.000Z"},
        {utc(2024, 3, 1, 9, 5, 7, 250000), "2024-03-01T09:05:07.250Z"},
        {utc(2024, 3, 1, 9, 5, 7, 250001), "2024-03-01T09:05:07.250001Z"},
        {utc(1969, 12, 31, 23, 59, 59, 999000), "1969-12-31T23:59:59.999Z"},
        {utc(2000, 1, 1, 0, 0, 0), "2000-01-01T00:00:00.000Z"},
        {utc(12345, 1, 1, 0, 0, 0), "+012345-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toIso8601Utc(c.t).toStdString(), c.text);
}

TEST(IsoTimeTest, ReadsZonedTextsLeniently)
{
    const WallTime base = utc(2024, 3, 1, 9, 5, 7);
    struct Case {
        const char* text;
        WallTime expected;
    };
    // An offset is subtracted to reach UTC: 11:05 at +02:00 and 04:05 at -0500 are both 09:05.
    // Digits after the sixth are dropped, not rounded. A day past the end of its month runs on
    // into the next, so 30 February 2024 becomes 1 March.
    const Case cases[] = {
        {"2024-03-01T09:05:07Z", base},
        {"2024-03-01T09:05:07.000Z", base},
        {"2024-03-01 09:05:07z", base},
        {"20240301T090507Z", base},
        {"2024-03-01T09:05:07.123456789Z", base + microseconds{123456}},
        {"2024-03-01T09:05:07,5Z", base + milliseconds{500}},
        {"2024-03-01T11:05:07+02:00", base},
        {"2024-03-01T04:05:07-0500", base},
        {"2024-03-01T09Z", utc(2024, 3, 1, 9, 0, 0)},
        {"2024-02-30T00:00:00Z", utc(2024, 3, 1, 0, 0, 0)},
        {"+012345-01-01T00:00:00Z", utc(12345, 1, 1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601(QString::fromLatin1(c.text));
        // Stops before the empty optional would be dereferenced.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(IsoTimeTest, UnparsableTextsGiveNothing)
{
    // Leniency has limits: single-digit months and days, a T with no time after it, an unknown
    // zone letter, a five-digit year without a sign, a one-digit offset and a leading space are
    // all refused.
    for (const char* text : {"", "yesterday", "2024-3-1", "2024-03-01T", "2024-03-01T09:05:07Q", "12345-01-01",
                             "2024-03-01T09:05:07+2", " 2024-03-01"}) {
        EXPECT_FALSE(parseIso8601(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST(IsoTimeTest, TextWithoutZoneIsLocalTime)
{
    // Summer and winter dates, so a zone with daylight saving reads each with its own offset.
    for (const auto& [text, date, time] : {std::tuple{"2024-07-15T14:30:00", QDate(2024, 7, 15), QTime(14, 30)},
                                           std::tuple{"2024-01-15 08:00", QDate(2024, 1, 15), QTime(8, 0)},
                                           std::tuple{"2024-10-27", QDate(2024, 10, 27), QTime(0, 0)}}) {
        const auto parsed = parseIso8601(QString::fromLatin1(text));
        ASSERT_TRUE(parsed.has_value()) << text;
        // The expected value is built from local fields, so the check holds in any zone. A text
        // with a date alone means local midnight; on 27 October 2024 that is before Madrid leaves
        // summer time later the same night.
        EXPECT_EQ(toLocalDateTime(*parsed), QDateTime(date, time, Qt::LocalTime)) << text;
    }
}

TEST(IsoTimeTest, CalendarDateIsTheDateAsWritten)
{
    // In any zone: a zoned text keeps its UTC date, a local text its own date.
    const struct Case {
        const char* text;
        bool zoned;
        // The date can differ from the digits in the text when an offset is written: 23:30 at
        // -03:00 is 02:30 UTC on 2 March, and 00:30 at +02:00 is 22:30 UTC on 29 February.
        QDate date;
    } cases[] = {
        {"2024-03-01T23:30:00Z", true, QDate(2024, 3, 1)},      {"2024-03-01T00:30:00Z", true, QDate(2024, 3, 1)},
        {"2024-03-01T23:30:00-03:00", true, QDate(2024, 3, 2)}, {"2024-03-01T00:30:00+02:00", true, QDate(2024, 2, 29)},
        {"2024-03-01T23:30:00", false, QDate(2024, 3, 1)},      {"2024-03-01", false, QDate(2024, 3, 1)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601Detailed(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->zoned, c.zoned) << c.text;
        EXPECT_EQ(parsed->calendarDate(), c.date) << c.text;
        // Both parsers must agree on the instant, so callers can switch between them without a
        // change in time.
        EXPECT_EQ(parsed->time, parseIso8601(QString::fromLatin1(c.text))) << c.text;
    }
}

TEST(IsoTimeTest, WrittenTextsReadBackExactly)
{
    // One value needs six fraction digits and the other, 1000 microseconds, fits in three, so both
    // written forms are read back.
    for (const WallTime t : {utc(2024, 6, 30, 23, 59, 59, 999999), utc(1999, 1, 1, 0, 0, 0, 1000)})
        EXPECT_EQ(parseIso8601(toIso8601Utc(t)), t);
}

// Times read lie within ±100,000,000 days of 1970; past that, even where a 64-bit count of microseconds would
// overflow, a text reads as no time, like any malformed one.
TEST(IsoTimeTest, TimesBeyondTheReadRangeGiveNothing)
{
    // 100,000,000 days of 86,400 s make 8,640,000,000,000 s.
    const WallTime latest{seconds{8'640'000'000'000}};
    const WallTime earliest{seconds{-8'640'000'000'000}};
    struct Case {
        const char* text;
        std::optional<WallTime> expected;
    };
    // Both ends are included, and the range is judged after the offset is applied. 01:00 at +01:00
    // on the last day is exactly the latest instant and is accepted, while 23:30 at -01:00 on the
    // day before is 00:30 UTC on the last day and is refused. At the lower end, 00:30 at +01:00
    // falls half an hour before the earliest instant.
    const Case cases[] = {
        {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"9999-12-31T23:59:59.999999Z", utc(9999, 12, 31, 23, 59, 59, 999999)},
        {"+010000-01-01T00:00:00Z", utc(10000, 1, 1, 0, 0, 0)},
        {"-000001-01-01T00:00:00Z", utc(-1, 1, 1, 0, 0, 0)},
        {"+275760-09-13T00:00:00Z", latest},
        {"+275760-09-13T01:00:00+01:00", latest},
        {"+275760-09-12T23:59:59.999999Z", latest - microseconds{1}},
        {"+275760-09-13T00:00:00.000001Z", std::nullopt},
        {"+275760-09-12T23:30:00-01:00", std::nullopt},
        {"-271821-04-20T00:00:00Z", earliest},
        {"-271821-04-19T23:00:00-01:00", earliest},
        {"-271821-04-19T23:59:59.999999Z", std::nullopt},
        {"-271821-04-20T00:30:00+01:00", std::nullopt},
        // Beyond what microseconds in 64 bits hold at all.
        {"+294247-01-10T04:00:54.775807Z", std::nullopt},
        {"+999999-01-01T00:00:00Z", std::nullopt},
        {"+999999-12-31T23:59:59.999999+99:99", std::nullopt},
        {"-999999-01-01T00:00:00Z", std::nullopt},
        {"-999999-01-01T00:00:00-99:99", std::nullopt},
        {"+999999-99-99T99:99:99.999999Z", std::nullopt},
        // Without a zone, read as local time.
        {"+999999-01-01T00:00:00", std::nullopt},
        {"-999999-01-01", std::nullopt},
        {"+300000-01-01T12:00", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the text in any failure below, as a bare comparison of optionals would not show
        // which case it was.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseIso8601(QString::fromLatin1(c.text)), c.expected);
        // The detailed parser must refuse the same texts, not just return a different time.
        EXPECT_EQ(parseIso8601Detailed(QString::fromLatin1(c.text)).has_value(), c.expected.has_value());
    }
    // The date as written, in Qt's count of years, which has no year 0.
    const struct DateCase {
        // ISO year 0 is Qt's year -1, so years at or below zero shift by one: -271821 becomes
        // -271822, while positive years stay the same.
        const char* text;
        QDate date;
    } dates[] = {
        {"+275760-09-13T00:00:00Z", QDate(275760, 9, 13)},  {"+012345-06-30T23:59:59Z", QDate(12345, 6, 30)},
        {"0001-01-01T00:00:00Z", QDate(1, 1, 1)},           {"0000-12-31T23:59:59Z", QDate(-1, 12, 31)},
        {"-271821-04-20T00:00:00Z", QDate(-271822, 4, 20)},
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIso8601Detailed(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->calendarDate(), c.date);
    }
    // The ends of the range are written and read back as they are.
    EXPECT_EQ(toIso8601Utc(latest), QStringLiteral("+275760-09-13T00:00:00.000Z"));
    EXPECT_EQ(toIso8601Utc(earliest), QStringLiteral("-271821-04-20T00:00:00.000Z"));
    // The neighbours one microsecond inside each end are written with six digits, so the round
    // trip is tested there in the longer form too.
    for (const WallTime t : {latest, earliest, latest - microseconds{1}, earliest + microseconds{1}})
        EXPECT_EQ(parseIso8601(toIso8601Utc(t)), t);
}

} // namespace

namespace {

// The local-time tests depend on the process zone, and in UTC a parser that ignored the zone would
// still pass them. A run in Madrid exposes that, provided the zone has really taken effect, which
// the two offsets prove.
TEST(IsoTimeTest, TheSuiteRunsInThePinnedZone)
{
    const QByteArray zone = qgetenv("TZ");
    // Offsets are in seconds: 7200 is the two hours of Madrid's summer time and 3600 the one hour
    // of its winter time.
    const int summer = QDateTime(QDate(2024, 7, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc();
    const int winter = QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc();
    if (zone == "Europe/Madrid") {
        EXPECT_EQ(summer, 7200);
        EXPECT_EQ(winter, 3600);
    } else {
        // A TZ value other than these two fails here, so the suite cannot run unnoticed in some
        // other zone.
        EXPECT_EQ(zone, "UTC");
        EXPECT_EQ(summer, 0);
        EXPECT_EQ(winter, 0);
    }
}

} // namespace
