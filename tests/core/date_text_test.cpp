/*
 * Checks the ride date shown to users, in Spanish or English and in the local time of the machine.
 * Each case pins the time zone with ZoneOverride before formatting a UTC instant, so the results
 * do not depend on where the tests run. A second test goes through the twelve months in both
 * languages.
 */
#include "core/date_text.h"
#include "zone_override.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// Builds the instant from UTC calendar fields, so the tables can state the input without regard to
// the zone being tested.
WallTime utc(int year, int month, int day, int hour, int minute)
{
    return WallTime{std::chrono::sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour}
                    + std::chrono::minutes{minute}};
}

} // namespace

TEST(DateText, RideDateInTheLanguageAndLocalTime)
{
    struct Case {
        const char* zone;
        WallTime at;
        const char* lang;
        const char* text;
    };
    // The day has no leading zero, but the hour and minute do, as in "5 mar 2025 · 07:04". The
    // zone is applied before the date is taken: 23:30 UTC on 31 December is already 00:30 on 1
    // January in Madrid, and 02:15 UTC on 1 May is still 23:15 on 30 April in Buenos Aires, three
    // hours behind.
    const Case cases[] = {
        {"UTC", utc(2026, 12, 17, 14, 5), "es", "17 dic 2026 · 14:05"},
        {"UTC", utc(2026, 12, 17, 14, 5), "en", "17 Dec 2026 · 14:05"},
        {"UTC", utc(2025, 3, 5, 7, 4), "es", "5 mar 2025 · 07:04"},
        {"UTC", utc(2025, 9, 1, 0, 0), "es", "1 sep 2025 · 00:00"},
        {"UTC", utc(2025, 1, 31, 23, 59), "en", "31 Jan 2025 · 23:59"},
        // Any language but English reads Spanish.
        {"UTC", utc(2025, 8, 9, 9, 30), "de", "9 ago 2025 · 09:30"},
        {"UTC", utc(2025, 8, 9, 9, 30), "", "9 ago 2025 · 09:30"},
        // Local time, daylight saving included: Madrid is UTC+1 in winter and UTC+2 in summer.
        {"Europe/Madrid", utc(2026, 12, 31, 23, 30), "es", "1 ene 2027 · 00:30"},
        {"Europe/Madrid", utc(2026, 7, 1, 12, 0), "en", "1 Jul 2026 · 14:00"},
        {"America/Argentina/Buenos_Aires", utc(2026, 5, 1, 2, 15), "es", "30 abr 2026 · 23:15"},
    };
    for (const Case& c : cases) {
        // The override lives for one case, so each row is formatted in its own zone.
        test::ZoneOverride zone(c.zone);
        EXPECT_EQ(formatRideDate(c.at, QString::fromUtf8(c.lang)).toStdString(), c.text) << c.zone << " " << c.lang;
    }
}

TEST(DateText, EveryMonthHasItsAbbreviation)
{
    const char* spanish[] = {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"};
    const char* english[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // In UTC the formatted time equals the 08:00 put in, which leaves the month name as the only
    // part that varies.
    test::ZoneOverride zone("UTC");
    for (int month = 1; month <= 12; ++month) {
        const WallTime at = utc(2026, month, 10, 8, 0);
        // Months count from 1 and the arrays from 0, hence month - 1.
        EXPECT_EQ(formatRideDate(at, u"es").toStdString(), std::string("10 ") + spanish[month - 1] + " 2026 · 08:00");
        EXPECT_EQ(formatRideDate(at, u"en").toStdString(), std::string("10 ") + english[month - 1] + " 2026 · 08:00");
    }
}
