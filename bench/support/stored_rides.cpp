/*
 * Fills a database with one active profile, then its rides, then the samples of those rides. The
 * rides are built in memory and inserted as a list, while the samples are generated inside the
 * database by a single statement that reads the sessions table, so the rides must be stored first.
 * Dates count back from a fixed instant, so the ids, times and figures are the same on every run.
 */
#include "stored_rides.h"

#include "core/clock.h"
#include "data/app_database.h"
#include "data/write_records.h"

#include <chrono>

namespace kestrovel::bench {

namespace {

const WallTime kStart = fromUnixSeconds(1'700'000'000);

SessionsCompanion twentyMinuteRide(int n, bool synced)
{
    const WallTime startedAt = kStart - std::chrono::hours{7 * n};
    auto ride
        = SessionsCompanion::forInsert(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')),
                                       startedAt, startedAt, QStringLiteral("p1"), startedAt, kStoredRideSeconds);
    ride.workoutName = n % 10 == 0 ? QStringLiteral("Ruta") : QStringLiteral("Sweet spot");
    ride.ftpWatts = 250;
    // Sample power cycles through 200 to 206 W, hence a mean of about 203 and a peak of 206. Over
    // 1,200 s, 203 W makes 243.6 kJ, stored as 244.
    ride.avgPower = 203;
    ride.maxPower = 206;
    ride.normalizedPower = 203;
    ride.avgCadence = 88;
    ride.distanceMeters = 8.0 * kStoredRideSeconds;
    ride.kilojoules = 244;
    ride.tss = 22;
    // Picks rides 1, 51, 101 and so on, never one of the route rides, whose numbers are multiples
    // of ten.
    if (n % 50 == 1)
        ride.deletedAt = startedAt;
    if (synced)
        ride.syncedAt = startedAt;
    return ride;
}

// The samples that the ride figures describe, for every ride at once: built as records they would dwarf what the
// benchmarks measure.
SqlStatement samplesOfEveryRide()
{
    // Crosses the seconds 1 to 1,200 with every session. Integer division puts seconds 1 to 299 in
    // bloque 0 and 300 to 599 in bloque 1; second 1,200 is alone in bloque 4.
    const QString sql = QStringLiteral(
        "INSERT INTO samples (session_id, elapsed_seconds, timestamp, power, cadence, heart_rate, speed_kmh, "
        "distance_meters, target_watts, bloque) "
        "WITH RECURSIVE second(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM second WHERE n < ?) "
        "SELECT s.id, second.n, s.started_at + second.n, 200 + second.n % 7, 88, 140, 28.8, 8.0 * second.n, "
        "CASE WHEN s.workout_name = 'Ruta' THEN NULL ELSE 200 END, "
        "CASE WHEN s.workout_name = 'Ruta' THEN NULL ELSE second.n / 300 END "
        "FROM sessions s, second ORDER BY s.id, second.n");
    return {sql, {qint64(kStoredRideSeconds)}};
}

} // namespace

// The task keeps only a reference to db across its suspensions, so the database must outlive it.
QCoro::Task<> fillStoredRides(AppDatabase& db, bool synced)
{
    auto profile = ProfilesCompanion::forInsert(QStringLiteral("p1"), kStart, kStart, QStringLiteral("Ana"), 250);
    profile.isActive = true;
    co_await db.insert(profile);
    QList<SessionsCompanion> rides;
    rides.reserve(kStoredRides);
    for (int n = 0; n < kStoredRides; ++n)
        rides.append(twentyMinuteRide(n, synced));
    co_await db.insertAll(rides);
    co_await db.execute(samplesOfEveryRide());
}

} // namespace kestrovel::bench
