/*
 * Covers the totals a rider gathers over a ride history: sums, maxima, test rides and the longest
 * run of consecutive days. It follows them from a plain history to one with a ride still under
 * way, then through reading them from JSON and merging two sets. Days are local calendar days, so
 * several expectations depend on the time zone of the process. The last test holds the precomputed
 * route through HistoryStats equal to the direct one through liveStats.
 */
#include "domain/rider_stats.h"

#include "core/json_read.h"
#include "core/local_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// A wall-clock time in the zone the suite runs in (UTC, or Europe/Madrid in the daylight-saving run).
WallTime local(int year, int month, int day, int hour = 12, int minute = 0)
{
    // Qt::LocalTime makes the conversion follow the process's zone, daylight saving included, so
    // one wall-clock time can be a different instant in each run.
    return fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

bool inMadrid()
{
    // Compares the variable's exact text; a run whose zone is set in another way counts as not
    // being in Madrid.
    return qgetenv("TZ") == "Europe/Madrid";
}

// The defaults describe an ordinary unnamed hour of 30 km with a TSS of 60, so a test names just
// what it is about.
SessionSummary ride(WallTime startedAt, std::chrono::seconds duration = 3600s, std::optional<int> tss = 60,
                    double meters = 30'000.0, std::optional<QString> name = std::nullopt)
{
    return {.id = QStringLiteral("r"),
            .startedAt = startedAt,
            .duration = duration,
            .workoutName = std::move(name),
            .tss = tss,
            .distanceMeters = meters};
}

// Keeps the starts in the order given, so a test can hand over an unsorted history.
QList<SessionSummary> ridesAt(std::initializer_list<WallTime> starts)
{
    QList<SessionSummary> rides;
    for (WallTime t : starts)
        rides.append(ride(t));
    return rides;
}

TEST(RiderStatsTest, TotalsMaximaAndTestsOfAHistory)
{
    EXPECT_EQ(RiderStats::from({}), RiderStats{}) << "an empty history gives zeros and no streak";

    // Distances are in metres and add up to 117,750, so 117.75 km. The ride of 9 May stands apart
    // from the other days and leaves the streak at 2.
    const QList<SessionSummary> rides = {
        ride(local(2024, 5, 1), 5400s, 80, 45'000.0, QStringLiteral("Test de FTP (20 min)")),
        ride(local(2024, 5, 1, 19), 1800s, std::nullopt, 12'500.0, QStringLiteral("Fondo Z2")),
        ride(local(2024, 5, 2), 7200s, 120, 60'250.0, std::nullopt),
        ride(local(2024, 5, 9), 2700s, 95, 0.0, QStringLiteral("Ramp Test")),
    };
    const RiderStats stats = RiderStats::from(rides);
    EXPECT_EQ(stats.sessions, 4);
    EXPECT_DOUBLE_EQ(stats.distanceKm, 117.75);
    EXPECT_DOUBLE_EQ(stats.hours, (5400.0 + 1800 + 7200 + 2700) / 3600);
    EXPECT_EQ(stats.totalTss, 295) << "an absent TSS counts 0";
    EXPECT_DOUBLE_EQ(stats.longestKm, 60.25);
    EXPECT_DOUBLE_EQ(stats.longestHours, 2.0);
    EXPECT_EQ(stats.bestTss, 120);
    EXPECT_EQ(stats.ftpTests, 2);
    EXPECT_EQ(stats.streakDays, 2) << "two rides on 1 May count as one day";

    EXPECT_EQ(RiderStats::from({ride(local(2024, 5, 1))}).streakDays, 1);
}

TEST(RiderStatsTest, TestRidesAreFoundByNameInAnyCase)
{
    struct Case {
        const char* name;
        bool test;
    };
    // The match is on part of the name, not on whole words: each name that counts contains ftp or
    // ramp in some mix of cases, which is why Rampart counts too.
    const Case cases[] = {
        {"Test de FTP (20 min)", true},
        {"Test de rampa", true},
        {"FTP Test (20 min)", true},
        {"Ramp Test", true},
        {"mi ftp", true},
        {"RAMPA larga", true},
        {"Fondo Z2", false},
        {"", false},
        {"Rampart", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTestRide(QString::fromUtf8(c.name)), c.test);
        const auto stats = RiderStats::from({ride(local(2024, 5, 1), 3600s, 60, 1.0, QString::fromUtf8(c.name))});
        EXPECT_EQ(stats.ftpTests, c.test ? 1 : 0);
    }
    // A ride without a name is not a test, just like one with an empty name.
    EXPECT_FALSE(isTestRide(std::nullopt));
}

TEST(RiderStatsTest, StreaksCountLocalCalendarDays)
{
    struct Case {
        const char* label;
        QList<SessionSummary> rides;
        qint64 streak;
    };
    // What counts is the difference between dates, not between instants: one hour across midnight
    // makes two days, and almost 24 hours within one date make one. The first row is out of order,
    // so the days have to be sorted or looked up before runs are counted.
    const Case cases[] = {
        {"1, 2, 3 and 5 March", ridesAt({local(2024, 3, 5), local(2024, 3, 1), local(2024, 3, 3), local(2024, 3, 2)}),
         3},
        {"two days apart never join", ridesAt({local(2024, 3, 1), local(2024, 3, 3), local(2024, 3, 5)}), 1},
        {"23:30 then 00:30 the next day", ridesAt({local(2024, 6, 10, 23, 30), local(2024, 6, 11, 0, 30)}), 2},
        {"late and early on the same day", ridesAt({local(2024, 6, 10, 0, 5), local(2024, 6, 10, 23, 55)}), 1},
        {"across the 23-hour day of spring",
         ridesAt({local(2024, 3, 30, 12), local(2024, 3, 31, 12), local(2024, 4, 1, 12)}), 3},
        // 23 h 2 min apart in Madrid, yet two calendar days: no run.
        {"spring night, dates two days apart", ridesAt({local(2024, 3, 30, 23, 59), local(2024, 4, 1, 0, 1)}), 1},
        // 48 h apart in Madrid, yet consecutive dates.
        {"across the 25-hour day of autumn", ridesAt({local(2024, 10, 26, 0, 30), local(2024, 10, 27, 23, 30)}), 2},
        {"a month's turn", ridesAt({local(2024, 2, 28), local(2024, 2, 29), local(2024, 3, 1)}), 3},
        {"a year's turn", ridesAt({local(2023, 12, 31, 22), local(2024, 1, 1, 1)}), 2},
        {"the longest run wins",
         ridesAt({local(2024, 1, 1), local(2024, 1, 2), local(2024, 1, 10), local(2024, 1, 11), local(2024, 1, 12),
                  local(2024, 1, 20)}),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RiderStats::from(c.rides).streakDays, c.streak);
    }
}

TEST(RiderStatsTest, AStartStoredInUtcTakesItsLocalDate)
{
    // 23:30 UTC on 1 March is 00:30 on 2 March in Madrid.
    const WallTime lateUtc = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / 1}} + 23h + 30min;
    const auto stats = RiderStats::from(ridesAt({lateUtc, local(2024, 3, 3, 10)}));
    // In Madrid the dates are 2 and 3 March, a run of two. In UTC they are 1 and 3 March, which do
    // not join.
    EXPECT_EQ(stats.streakDays, inMadrid() ? 2 : 1);
}

TEST(RiderStatsTest, SumsOfFiguresFromOldFilesDoNotOverflow)
{
    // Two durations of this size exceed 64 bits when added, so the sum has to stop at the limit
    // instead of wrapping to a negative number.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const QList<SessionSummary> rides = {ride(local(2024, 1, 1), std::chrono::seconds{kMax}, 2'000'000'000),
                                         ride(local(2024, 1, 2), std::chrono::seconds{kMax}, 2'000'000'000)};
    const RiderStats stats = RiderStats::from(rides);
    // Already above the largest 32-bit int, 2,147,483,647, so the TSS has to be summed in 64 bits.
    EXPECT_EQ(stats.totalTss, 4'000'000'000);
    EXPECT_DOUBLE_EQ(stats.hours, double(kMax) / 3600.0) << "the seconds stop at the 64-bit limit";
}

TEST(RiderStatsTest, ALiveRideCountsFromThirtySecondsAndATestFromFifteenMinutes)
{
    const QList<SessionSummary> history = {ride(local(2024, 5, 1))};
    // Rides on 2 May, the day after the single ride in the history, so a live ride that counts
    // also lengthens the streak.
    const auto live = [](std::chrono::seconds duration, const char* name) {
        return ride(local(2024, 5, 2), duration, 10, 500.0, QString::fromUtf8(name));
    };
    struct Case {
        const char* label;
        SessionSummary live;
        qint64 sessions;
        qint64 tests;
    };
    // The two limits work separately and both are inclusive: from 30 s the ride counts at all, and
    // from 15 min a ride named as a test counts as one. A test ride between them adds to the
    // sessions alone.
    const Case cases[] = {
        {"29 s is ignored", live(29s, "Fondo"), 1, 0},
        {"30 s is one more ride", live(30s, "Fondo"), 2, 0},
        {"a ramp test of 14:59 is a ride, not a test", live(14min + 59s, "Test de rampa"), 2, 0},
        {"a ramp test of 15:00 is a test", live(15min, "Test de rampa"), 2, 1},
        {"an FTP test of 29 s is nothing yet", live(29s, "FTP Test (20 min)"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RiderStats stats = liveStats(history, c.live);
        EXPECT_EQ(stats.sessions, c.sessions);
        EXPECT_EQ(stats.ftpTests, c.tests);
    }
    // One hour with a TSS of 60 plus the live 10 gives 70.
    const RiderStats counted = liveStats(history, live(30s, "Fondo"));
    EXPECT_EQ(counted.streakDays, 2);
    EXPECT_EQ(counted.totalTss, 70);
    // Compared as a whole: below 30 s the live ride must not leak into any compared total, not
    // even its 500 m.
    EXPECT_EQ(liveStats(history, live(29s, "Fondo")), RiderStats::from(history));
}

TEST(RiderStatsTest, TryParseReadsTheServiceObjectStrictly)
{
    // Three outcomes are kept apart: a value that is not an object gives no stats, a missing or
    // null field gives 0, and a field of the wrong type throws.
    EXPECT_EQ(RiderStats::tryParse(Json::array({1, 2})), std::nullopt);
    EXPECT_EQ(RiderStats::tryParse(Json("text")), std::nullopt);
    EXPECT_EQ(RiderStats::tryParse(Json()), std::nullopt);
    EXPECT_EQ(RiderStats::tryParse(Json::object()), RiderStats{});
    EXPECT_EQ(RiderStats::tryParse(Json{{"hours", 12}}), RiderStats{.hours = 12.0});
    // A fraction in a count is cut off, not rounded, so 7.9 gives 7.
    EXPECT_EQ(RiderStats::tryParse(Json{{"sessions", 7.9}, {"streakDays", nullptr}}), RiderStats{.sessions = 7});

    const auto full = RiderStats::tryParse(parseJson(R"({"sessions": 12, "distanceKm": 340.5, "hours": 11.25,
        "totalTss": 900, "longestKm": 80.5, "longestHours": 3.5, "bestTss": 210, "ftpTests": 2, "streakDays": 4})"));
    // Filled by position, so this line depends on the order in which the fields are declared.
    EXPECT_EQ(full, (RiderStats{12, 340.5, 11.25, 900, 80.5, 3.5, 210, 2, 4}));

    // No conversion between types is tried: even "7", a string that reads as a number, throws.
    for (const char* wrong :
         {R"({"sessions": "7"})", R"({"hours": true})", R"({"bestTss": [1]})", R"({"distanceKm": {"km": 1}})"}) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(RiderStats::tryParse(parseJson(wrong)), JsonTypeError);
    }
}

TEST(RiderStatsTest, TryParseClampsNumbersBeyondTheirRange)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr double kHuge = std::numeric_limits<double>::max();
    // 18446744073709551615 is 2^64 - 1, which a plain cast to a signed 64-bit integer would turn
    // into -1. 9223372036854775808 is 2^63, just one above the largest value allowed.
    const auto stats = RiderStats::tryParse(parseJson(R"({"sessions": 1e300, "totalTss": -1e300,
        "bestTss": 18446744073709551615, "ftpTests": 9223372036854775808, "streakDays": 1e19})"));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->sessions, kMax);
    EXPECT_EQ(stats->totalTss, kMin);
    EXPECT_EQ(stats->bestTss, kMax);
    EXPECT_EQ(stats->ftpTests, kMax);
    EXPECT_EQ(stats->streakDays, kMax);

    // JSON text has no way to write infinity or NaN, so this object is built in memory.
    Json reals = Json::object();
    reals["hours"] = std::numeric_limits<double>::infinity();
    reals["distanceKm"] = -std::numeric_limits<double>::infinity();
    reals["longestKm"] = std::numeric_limits<double>::quiet_NaN();
    const auto clamped = RiderStats::tryParse(reals);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->hours, kHuge);
    EXPECT_EQ(clamped->distanceKm, -kHuge);
    // Infinities have a nearest finite value to go to; NaN has none and becomes 0.
    EXPECT_EQ(clamped->longestKm, 0.0);
}

TEST(RiderStatsTest, MergeTakesTheLargerOfEachField)
{
    // Each side leads in some fields, so the result equals neither. Fields left out are 0 and lose
    // to any positive value on the other side.
    const RiderStats onDevice{.sessions = 10, .distanceKm = 50.0, .hours = 4.0, .totalTss = 100, .streakDays = 2};
    const RiderStats server{.sessions = 8, .distanceKm = 80.0, .hours = 3.0, .bestTss = 40, .streakDays = 5};
    const RiderStats merged = RiderStats::merge(onDevice, server);
    EXPECT_EQ(merged,
              (RiderStats{
                  .sessions = 10, .distanceKm = 80.0, .hours = 4.0, .totalTss = 100, .bestTss = 40, .streakDays = 5}));
    // Taking the larger value does not depend on which side comes first.
    EXPECT_EQ(RiderStats::merge(server, onDevice), merged);
}

TEST(RiderStatsTest, HistoryStatsSummedOnceGiveWhatLiveStatsGives)
{
    // Runs of days: 1-3 January, 5 January, 7-10 January; the live ride lands inside, beside and between them.
    QList<SessionSummary> history = ridesAt({local(2024, 1, 1), local(2024, 1, 2, 7), local(2024, 1, 2, 20),
                                             local(2024, 1, 3), local(2024, 1, 5), local(2024, 1, 7), local(2024, 1, 8),
                                             local(2024, 1, 9), local(2024, 1, 10, 23, 30)});
    // At 1200 s this is the one test ride in the history, the base for the test counts checked at
    // the end.
    history.append(ride(local(2023, 12, 20), 1200s, std::nullopt, 12'345.6, QStringLiteral("Test de rampa")));
    // Holds the history's records: 4 hours, TSS 310 and 161 km. Of the live rides below, only the
    // one alone and the one with huge figures beat its distance and TSS, so both outcomes of a
    // maximum are met.
    history.append(ride(local(2023, 6, 1), 4 * 3600s, 310, 161'000.0));
    const QString ramp = QStringLiteral("Test de rampa");
    struct Case {
        const char* name;
        SessionSummary live;
    };
    const Case cases[] = {
        {"under 30 s", ride(local(2024, 1, 4), 29s, 1, 100.0)},
        {"bridges two runs", ride(local(2024, 1, 4), 30s, 2, 200.0)},
        {"bridges to the longest run", ride(local(2024, 1, 6), 600s, 15, 5'000.0)},
        {"on a day already ridden", ride(local(2024, 1, 8, 6), 3600s, 80, 30'000.0)},
        {"after the last run", ride(local(2024, 1, 11, 0, 10), 3600s, 70, 31'000.0)},
        {"alone", ride(local(2024, 2, 1), 7200s, 400, 170'000.0)},
        {"before the first ride", ride(local(2023, 1, 1), 60s, std::nullopt, 0.0)},
        {"a test under 15 min", ride(local(2024, 1, 12), 899s, 20, 4'000.0, ramp)},
        {"a test from 15 min", ride(local(2024, 1, 12), 900s, 20, 4'000.0, ramp)},
        {"huge figures", ride(local(2024, 1, 12), 900s, std::numeric_limits<int>::max(), 1e12)},
    };
    // The empty history matters too: there the live ride has no run to join and no maximum to
    // beat.
    for (const QList<SessionSummary>& rides : {history, QList<SessionSummary>{}}) {
        // Built once per history and then asked for each live ride in turn, so an answer that
        // changed the stored sums would spoil the cases after it.
        const HistoryStats summed(rides);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " over " << rides.size() << " rides");
            EXPECT_EQ(summed.withLive(c.live), liveStats(rides, c.live));
        }
    }
    // The cases reach the branches they are named for.
    const HistoryStats summed(history);
    // These checks pick cases by index, so the order of the table above must stay as it is. At 29
    // s the live ride is ignored, which leaves 7 to 10 January, four days.
    EXPECT_EQ(summed.withLive(cases[0].live).streakDays, 4);
    // 4 January closes the gap between 1-3 and 5 January: five days.
    EXPECT_EQ(summed.withLive(cases[1].live).streakDays, 5);
    // 6 January joins the single day before it to the four after it, giving 5 to 10 January.
    EXPECT_EQ(summed.withLive(cases[2].live).streakDays, 6);
    // Ten minutes past midnight on 11 January extends the run of 7-10 January by a day, though the
    // ride before it started just 40 minutes earlier.
    EXPECT_EQ(summed.withLive(cases[4].live).streakDays, 5);
    EXPECT_EQ(summed.withLive(cases[7].live).ftpTests, 1);
    // At exactly 900 s the live test joins the one in the history; at 899 s, one line up, it does
    // not.
    EXPECT_EQ(summed.withLive(cases[8].live).ftpTests, 2);
}

} // namespace
