// The distance repair that runs at every start, over 10,000 stored rides of 20 minutes (1,200 samples each):
// a start after the first one must take under 50 ms.

#include "core/clock.h"
#include "data/app_database.h"
#include "data/session_repository.h"
#include "run_to_end.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrovel;
using namespace kestrovel::bench;

namespace {

constexpr int kRides = 10'000;
constexpr int kRideSeconds = 20 * 60;
const WallTime kStart = fromUnixSeconds(1'700'000'000);
const QString kDatabaseName = QStringLiteral("bench.sqlite");

QString rideId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Every tenth ride is a route ride (no target power); one in fifty is deleted. The figures match the samples that
// fillSamples() writes: about 203 W, 8 m/s, which the flat replay at that power does not call over-counted.
SessionsCompanion twentyMinuteRide(int n)
{
    const WallTime startedAt = kStart - std::chrono::hours{7 * n};
    auto ride = SessionsCompanion::forInsert(rideId(n), startedAt, startedAt, QStringLiteral("p1"), startedAt,
                                             kRideSeconds);
    ride.workoutName = n % 10 == 0 ? QStringLiteral("Ruta") : QStringLiteral("Sweet spot");
    ride.ftpWatts = 250;
    ride.avgPower = 203;
    ride.maxPower = 206;
    ride.normalizedPower = 203;
    ride.avgCadence = 88;
    ride.distanceMeters = 8.0 * kRideSeconds;
    ride.kilojoules = 244;
    ride.tss = 22;
    if (n % 50 == 1)
        ride.deletedAt = startedAt;
    return ride;
}

// The samples that the ride figures above describe, for every ride at once.
SqlStatement samplesOfEveryRide()
{
    const QString sql = QStringLiteral(
        "INSERT INTO samples (session_id, elapsed_seconds, timestamp, power, cadence, heart_rate, speed_kmh, "
        "distance_meters, target_watts, bloque) "
        "WITH RECURSIVE second(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM second WHERE n < ?) "
        "SELECT s.id, second.n, s.started_at + second.n, 200 + second.n % 7, 88, 140, 28.8, 8.0 * second.n, "
        "CASE WHEN s.workout_name = 'Ruta' THEN NULL ELSE 200 END, "
        "CASE WHEN s.workout_name = 'Ruta' THEN NULL ELSE second.n / 300 END "
        "FROM sessions s, second ORDER BY s.id, second.n");
    return {sql, {qint64(kRideSeconds)}};
}

QCoro::Task<> fill(AppDatabase& db)
{
    auto profile = ProfilesCompanion::forInsert(QStringLiteral("p1"), kStart, kStart, QStringLiteral("Ana"), 250);
    profile.isActive = true;
    co_await db.insert(profile);
    QList<SessionsCompanion> rides;
    rides.reserve(kRides);
    for (int n = 0; n < kRides; ++n)
        rides.append(twentyMinuteRide(n));
    co_await db.insertAll(rides);
    // Twelve million sample rows are made by SQLite itself: building them as records would dwarf the measurement.
    co_await db.execute(samplesOfEveryRide());
}

struct Store {
    QTemporaryDir dir;
    SystemClock clock;
    AppDatabase db{dir.filePath(kDatabaseName)};

    Store() { runToEnd(fill(db)); }

    // What a first start finds: nothing remembered from an earlier repair beside the database file.
    void forgetEarlierRepairs()
    {
        QDir folder(dir.path());
        const QStringList names = folder.entryList(QDir::Files);
        for (const QString& name : names) {
            if (name != kDatabaseName && !name.startsWith(kDatabaseName + QLatin1Char('-')))
                folder.remove(name);
        }
    }
};

QCoro::Task<> repair(AppDatabase& db, const Clock& clock, int* repaired)
{
    // A new repository each time, as a new start of the app builds one.
    SessionRepository sessions(db, clock);
    *repaired = co_await sessions.repairDuplicatedDistances();
}

void checkNothingRepaired(int repaired)
{
    if (repaired != 0) {
        std::fprintf(stderr, "the bench rides are honest, yet %d were repaired\n", repaired);
        std::abort();
    }
}

// Nothing checked yet: every workout ride is read with its samples and replayed.
void BM_RepairFirstStart(benchmark::State& state)
{
    Store store;
    int repaired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.forgetEarlierRepairs();
        state.ResumeTiming();
        runToEnd(repair(store.db, store.clock, &repaired));
        checkNothingRepaired(repaired);
    }
    state.counters["rides"] = kRides;
}
BENCHMARK(BM_RepairFirstStart)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every ride was checked by an earlier start and none has changed since.
void BM_RepairSecondStart(benchmark::State& state)
{
    Store store;
    int repaired = 0;
    runToEnd(repair(store.db, store.clock, &repaired));
    for (auto _ : state) {
        runToEnd(repair(store.db, store.clock, &repaired));
        checkNothingRepaired(repaired);
    }
    state.counters["rides"] = kRides;
}
BENCHMARK(BM_RepairSecondStart)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
