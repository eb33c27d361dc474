#pragma once

#include "backend/signed_in_client.h"
#include "core/clock.h"
#include "core/json.h"
#include "domain/workout.h"

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kestrovel {

// One workout that the service has planned for the rider.
struct PlannedWorkout {
    QString id;
    Workout workout;
    // Where it was planned: "manual" when the service names nothing, "intervals_icu" for the outside calendar.
    QString source = QStringLiteral("manual");
    std::optional<WallTime> scheduledFor;
    // The planned day as the service wrote it (the UTC date of a zoned time, the date of a local one); present
    // exactly when scheduledFor is.
    std::optional<QDate> scheduledDay;
    // The service's own figures, shown unchanged.
    std::optional<int> totalSeconds;
    std::optional<int> load;
    std::optional<double> intensity;

    bool fromIntervalsIcu() const { return source == QLatin1String("intervals_icu"); }
    // Unscheduled, or planned for the local day of `now` or later.
    bool isUpcoming(WallTime now) const;

    bool operator==(const PlannedWorkout&) const = default;
};

// Reader of the rider's planned workouts. Stores nothing; lives on the UI thread.
//
// The steps become ERG targets, so the service's numbers are checked: a workout with an intensity outside 0 to
// 3 × FTP, a step longer than 24 h or a number that is not finite is dropped (and logged) as malformed.
class PlannedWorkouts {
public:
    static constexpr double kMaxFtp = 3.0;
    static constexpr std::int64_t kMaxStepSeconds = 24 * 3600;

    // The account controller behind `signedIn` must outlive every fetch.
    explicit PlannedWorkouts(SignedInClient signedIn) : m_signedIn(signedIn) { }

    // Signed out, or the request failing in any way: an empty list. An answer of the wrong shape fails the fetch
    // (JsonTypeError), so the caller keeps what it showed.
    QCoro::Task<std::vector<PlannedWorkout>> fetch();

    // `workouts` is an optional list of objects, each with a text `id`; an entry without a step of at least 1 s is
    // skipped, and so is a malformed one (above). Entries keep the answer's order. A member of the wrong type is a
    // JsonTypeError.
    static std::vector<PlannedWorkout> fromJson(const ParsedJson& answer);

private:
    static std::vector<WorkoutInterval> intervalsFromJson(const ParsedJson& blocks);

    SignedInClient m_signedIn;
};

// The next planned workouts: those planned for the local day of `now` or later (unscheduled ones left out),
// earliest first, at most two.
std::vector<PlannedWorkout> upcomingWorkouts(const std::vector<PlannedWorkout>& planned, WallTime now);

} // namespace kestrovel
