#pragma once

#include "core/json.h"
#include "domain/session_summary.h"

#include <QList>

#include <optional>
#include <vector>

namespace kestrovel {

// The rider's lifetime record that decides the medal tiers. The field names are also the keys of the service's
// stats object.
struct RiderStats {
    qint64 sessions = 0;
    double distanceKm = 0.0;
    double hours = 0.0; // moving time
    qint64 totalTss = 0;
    double longestKm = 0.0;
    double longestHours = 0.0;
    qint64 bestTss = 0;
    qint64 ftpTests = 0;
    // Longest run of consecutive local calendar days with at least one ride.
    qint64 streakDays = 0;

    // Totals of the rides; a ride's day is the local calendar date of its start.
    static RiderStats from(const QList<SessionSummary>& rides);
    // The service's stats object. Not an object: none. Absent or null fields are 0; integer fields take the
    // number's whole part, clamped to 64 bits; reals beyond the finite range are clamped to it. A field of
    // another type throws JsonTypeError.
    static std::optional<RiderStats> tryParse(const ParsedJson& json);
    // Field by field, the larger value.
    static RiderStats merge(const RiderStats& a, const RiderStats& b);

    bool operator==(const RiderStats&) const = default;
};

// A ride counts as an FTP or ramp test when its name holds "ftp", "ramp" or "rampa" in any case.
bool isTestRide(const std::optional<QString>& workoutName);

// The history plus the ride in progress. A live ride under 30 s does not count yet; a test ride under 15 min
// counts as a ride but not as a test.
RiderStats liveStats(const QList<SessionSummary>& history, const SessionSummary& live);

// The history summed once, so that the ride in progress can be added every second without summing thousands of
// rides again. withLive(live) equals liveStats(history, live) for the history it was made from.
class HistoryStats {
public:
    explicit HistoryStats(const QList<SessionSummary>& history);

    RiderStats withLive(const SessionSummary& live) const;

private:
    RiderStats m_totals;
    double m_meters = 0.0;
    qint64 m_seconds = 0;
    // The history's riding days, ascending and distinct, with the length of the run of consecutive days that ends
    // and that starts at each.
    std::vector<qint64> m_days;
    std::vector<qint64> m_runEndingAt;
    std::vector<qint64> m_runStartingAt;
};

} // namespace kestrovel
