/*
 * Sums ride summaries into one record of totals, bests, test count and day streak. StatsSum is the
 * shared accumulator: from, liveStats and the HistoryStats constructor feed it rides through add
 * and then read result. HistoryStats also keeps the unconverted sums and an index of riding days,
 * so withLive can add one ride without another pass over the history. withLive repeats the
 * counting rules of liveStats in its own code, so a change to one belongs in the other. tryParse
 * and merge work on finished records and touch no rides.
 */
#include "domain/rider_stats.h"

#include "core/json_read.h"
#include "core/local_time.h"
#include "core/numbers.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace kestrovel {

namespace {

// Both limits are inclusive: a live ride of exactly 30 s counts, and a live test of exactly 15 min
// counts as a test. They apply to the live ride only; a ride in the history counts whatever its
// length.
constexpr std::chrono::seconds kLiveRideCountsFrom{30};
constexpr std::chrono::minutes kLiveTestCountsFrom{15};

// Local calendar days as Julian day numbers. The zone's rules are read once per use rather than through the C
// library for every ride, which re-reads the zone file when TZ is not set and made 10,000 rides cost 30 ms.
class LocalDays {
public:
    qint64 dayOf(WallTime t) const
    {
        if (!m_zone.isValid())
            return toLocalDateTime(t).date().toJulianDay();
        const qint64 seconds = toUnixSeconds(t);
        // The offset is looked up for the ride's own instant, so summer and winter rides each get
        // the one in force at their start.
        const qint64 local = seconds + m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()));
        constexpr qint64 kSecondsPerDay = 86'400;
        constexpr qint64 kJulianDayOfEpoch = 2'440'588; // 1970-01-01
        // Integer division truncates toward zero, so a negative remainder takes off one more day.
        // At local second -1 the quotient is 0 and the remainder -1, which gives day -1, the day
        // before the epoch.
        const qint64 days = local / kSecondsPerDay - (local % kSecondsPerDay < 0 ? 1 : 0);
        return kJulianDayOfEpoch + days;
    }

private:
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

// Calendar days, so a day of 23 or 25 hours at a daylight-saving change never breaks a run.
qint64 longestStreak(std::vector<qint64> days)
{
    if (days.empty())
        return 0;
    std::sort(days.begin(), days.end());
    // A second ride on the same day would differ by 0 and reset the run, so duplicates go first,
    // and unique finds them only in sorted data. Days 5, 6, 6, 9 become 5, 6, 9; the run goes 1,
    // 2, 1 and the best is 2.
    days.erase(std::unique(days.begin(), days.end()), days.end());
    qint64 run = 1;
    qint64 best = 1;
    for (size_t i = 1; i < days.size(); ++i) {
        run = days[i] == days[i - 1] + 1 ? run + 1 : 1;
        best = std::max(best, run);
    }
    return best;
}

// Keeps meters and seconds unconverted until the end, so kilometres and hours are divided once
// from the whole sum. HistoryStats relies on these raw sums to continue the addition later.
class StatsSum {
public:
    explicit StatsSum(qsizetype expected) { m_days.reserve(size_t(std::max<qsizetype>(expected, 0))); }

    void add(const SessionSummary& ride)
    {
        const qint64 seconds = ride.duration.count();
        const qint64 tss = ride.tss.value_or(0);
        m_longestMeters = std::max(m_longestMeters, ride.distanceMeters);
        m_longestHours = std::max(m_longestHours, double(seconds) / 3600.0);
        m_bestTss = std::max(m_bestTss, tss);
        // Saturates at the 64-bit limit, where plain signed addition would overflow with undefined
        // behaviour.
        m_tss = saturatingAdd(m_tss, tss);
        m_seconds = saturatingAdd(m_seconds, seconds);
        m_meters += ride.distanceMeters;
        if (isTestRide(ride.workoutName))
            ++m_tests;
        m_days.push_back(m_localDays.dayOf(ride.startedAt));
        ++m_rides;
    }

    // longestStreak takes the days by value and sorts its own copy, so days() still returns them
    // in the order added, duplicates included.
    RiderStats result() const
    {
        return {.sessions = m_rides,
                .distanceKm = m_meters / 1000.0,
                .hours = double(m_seconds) / 3600.0,
                .totalTss = m_tss,
                .longestKm = m_longestMeters / 1000.0,
                .longestHours = m_longestHours,
                .bestTss = m_bestTss,
                .ftpTests = m_tests,
                .streakDays = longestStreak(m_days)};
    }

    double meters() const { return m_meters; }
    qint64 seconds() const { return m_seconds; }
    const std::vector<qint64>& days() const { return m_days; }

private:
    qint64 m_rides = 0;
    qint64 m_seconds = 0;
    double m_meters = 0.0;
    qint64 m_tss = 0;
    double m_longestMeters = 0.0;
    double m_longestHours = 0.0;
    qint64 m_bestTss = 0;
    qint64 m_tests = 0;
    std::vector<qint64> m_days;
    LocalDays m_localDays;
};

qint64 wholeField(const ParsedJson& json, std::string_view key)
{
    return optionalWholeNumber(json, key).value_or(0);
}

double realField(const ParsedJson& json, std::string_view key)
{
    const double value = optionalNumber(json, key).value_or(0.0);
    // NaN goes before the clamp, which would let it through. In a record it would make merge
    // depend on the order of its arguments and the record unequal to itself.
    if (std::isnan(value))
        return 0.0;
    constexpr double kMax = std::numeric_limits<double>::max();
    return std::clamp(value, -kMax, kMax);
}

} // namespace

RiderStats RiderStats::from(const QList<SessionSummary>& rides)
{
    StatsSum sum(rides.size());
    for (const SessionSummary& ride : rides)
        sum.add(ride);
    return sum.result();
}

std::optional<RiderStats> RiderStats::tryParse(const ParsedJson& json)
{
    if (!json.is_object())
        return std::nullopt;
    return RiderStats{.sessions = wholeField(json, "sessions"),
                      .distanceKm = realField(json, "distanceKm"),
                      .hours = realField(json, "hours"),
                      .totalTss = wholeField(json, "totalTss"),
                      .longestKm = realField(json, "longestKm"),
                      .longestHours = realField(json, "longestHours"),
                      .bestTss = wholeField(json, "bestTss"),
                      .ftpTests = wholeField(json, "ftpTests"),
                      .streakDays = wholeField(json, "streakDays")};
}

// The streak is a maximum as well, not a join: runs of 3 and 4 days merge to 4. Merging the same
// record again changes nothing, and the result can mix fields from both sides.
RiderStats RiderStats::merge(const RiderStats& a, const RiderStats& b)
{
    return {.sessions = std::max(a.sessions, b.sessions),
            .distanceKm = std::max(a.distanceKm, b.distanceKm),
            .hours = std::max(a.hours, b.hours),
            .totalTss = std::max(a.totalTss, b.totalTss),
            .longestKm = std::max(a.longestKm, b.longestKm),
            .longestHours = std::max(a.longestHours, b.longestHours),
            .bestTss = std::max(a.bestTss, b.bestTss),
            .ftpTests = std::max(a.ftpTests, b.ftpTests),
            .streakDays = std::max(a.streakDays, b.streakDays)};
}

bool isTestRide(const std::optional<QString>& workoutName)
{
    if (!workoutName)
        return false;
    // "rampa" holds "ramp". No other letter folds to these ASCII ones, so a case-blind search is the lower-case
    // comparison without a copy per ride.
    return workoutName->contains(u"ftp", Qt::CaseInsensitive) || workoutName->contains(u"ramp", Qt::CaseInsensitive);
}

RiderStats liveStats(const QList<SessionSummary>& history, const SessionSummary& live)
{
    StatsSum sum(history.size() + 1);
    for (const SessionSummary& ride : history)
        sum.add(ride);
    if (live.duration < kLiveRideCountsFrom)
        return sum.result();
    // add recognises a test by its name alone, so clearing the name on a copy keeps the ride's
    // distance, time and day but not the test.
    SessionSummary counted = live;
    if (isTestRide(live.workoutName) && live.duration < kLiveTestCountsFrom)
        counted.workoutName.reset();
    sum.add(counted);
    return sum.result();
}

HistoryStats::HistoryStats(const QList<SessionSummary>& history)
{
    StatsSum sum(history.size());
    for (const SessionSummary& ride : history)
        sum.add(ride);
    m_totals = sum.result();
    m_meters = sum.meters();
    m_seconds = sum.seconds();
    m_days = sum.days();
    std::sort(m_days.begin(), m_days.end());
    m_days.erase(std::unique(m_days.begin(), m_days.end()), m_days.end());
    const size_t n = m_days.size();
    // A day without neighbours is a run of 1. Days 10, 11, 13 end up with 1, 2, 1 for runs ending
    // there and 2, 1, 1 for runs starting there.
    m_runEndingAt.assign(n, 1);
    m_runStartingAt.assign(n, 1);
    for (size_t i = 1; i < n; ++i) {
        if (m_days[i] == m_days[i - 1] + 1)
            m_runEndingAt[i] = m_runEndingAt[i - 1] + 1;
    }
    // Goes backwards because each length builds on the one after it. The test comes before the
    // decrement, so the body sees n - 1 down to 1 and i - 1 stays a valid index.
    for (size_t i = n; i-- > 1;) {
        if (m_days[i] == m_days[i - 1] + 1)
            m_runStartingAt[i - 1] = m_runStartingAt[i] + 1;
    }
}

RiderStats HistoryStats::withLive(const SessionSummary& live) const
{
    if (live.duration < kLiveRideCountsFrom)
        return m_totals;
    const bool test = isTestRide(live.workoutName) && live.duration >= kLiveTestCountsFrom;
    const qint64 seconds = live.duration.count();
    const qint64 tss = live.tss.value_or(0);
    RiderStats stats = m_totals;
    ++stats.sessions;
    // Summed as liveStats sums: the meters and seconds first, converted once.
    stats.distanceKm = (m_meters + live.distanceMeters) / 1000.0;
    stats.hours = double(saturatingAdd(m_seconds, seconds)) / 3600.0;
    stats.totalTss = saturatingAdd(m_totals.totalTss, tss);
    stats.longestKm = std::max(m_totals.longestKm, live.distanceMeters / 1000.0);
    stats.longestHours = std::max(m_totals.longestHours, double(seconds) / 3600.0);
    stats.bestTss = std::max(m_totals.bestTss, tss);
    if (test)
        ++stats.ftpTests;

    // The live ride's day joins the run that ends the day before and the one that starts the day after.
    const qint64 day = LocalDays().dayOf(live.startedAt);
    const auto at = std::lower_bound(m_days.begin(), m_days.end(), day);
    if (at != m_days.end() && *at == day)
        return stats;
    const size_t index = size_t(at - m_days.begin());
    // With days 10, 11, 13 and a live ride on day 12, index is 2, before is 2 and after is 1, so
    // the run is 2 + 1 + 1 = 4. An empty history gives 0 + 1 + 0 = 1.
    const qint64 before = index > 0 && m_days[index - 1] == day - 1 ? m_runEndingAt[index - 1] : 0;
    const qint64 after = index < m_days.size() && m_days[index] == day + 1 ? m_runStartingAt[index] : 0;
    stats.streakDays = std::max(stats.streakDays, before + 1 + after);
    return stats;
}

} // namespace kestrovel
