// Figures of the ride store as the screens use it: a 3-hour ride saved end to end (rows built, checked, written
// and committed) must take under 150 ms; a history page of 30 rides out of 10,000 under 10 ms.

#include "core/clock.h"
#include "data/app_database.h"
#include "data/session_repository.h"
#include "history_ride.h"
#include "run_to_end.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace kestrovel;
using namespace kestrovel::bench;

namespace {

constexpr int kRideSeconds = 3 * 3600; // 10,800 samples
constexpr int kHistoryRides = 10'000;
const WallTime kStart = fromUnixSeconds(1'700'000'000);

QString rideId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

RecordedSession threeHourRide(const QString& id)
{
    RecordedSession ride{.id = id,
                         .startedAt = kStart,
                         .duration = std::chrono::seconds{kRideSeconds},
                         .workoutName = QStringLiteral("Fondo Z2"),
                         .ftpWatts = 250};
    ride.samples.reserve(kRideSeconds);
    for (int i = 1; i <= kRideSeconds; ++i) {
        const Micros elapsed = std::chrono::seconds{i};
        ride.samples.push_back({.elapsed = elapsed,
                                .timestamp = kStart + elapsed,
                                .power = 180 + i % 90,
                                .cadence = 88,
                                .heartRate = 120 + i % 40,
                                .speedKmh = 32.25,
                                .distanceMeters = 8.96 * i,
                                .intervalIndex = i / 600,
                                .targetWatts = 200});
    }
    return ride;
}

QCoro::Task<> addProfile(AppDatabase& db)
{
    auto row = ProfilesCompanion::forInsert(QStringLiteral("p1"), kStart, kStart, QStringLiteral("Ana"), 250);
    row.isActive = true;
    co_await db.insert(row);
}

QCoro::Task<> saveRide(SessionRepository& sessions, RecordedSession ride)
{
    co_await sessions.save(std::move(ride), QStringLiteral("p1"));
}

struct Store {
    QTemporaryDir dir;
    SystemClock clock;
    AppDatabase db{dir.filePath(QStringLiteral("bench.sqlite"))};
    SessionRepository sessions{db, clock};

    Store() { runToEnd(addProfile(db)); }
};

// A new ride each time: the row is inserted and 10,800 sample rows are written.
void BM_SaveThreeHourRide(benchmark::State& state)
{
    Store store;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RecordedSession ride = threeHourRide(rideId(n++));
        state.ResumeTiming();
        runToEnd(saveRide(store.sessions, std::move(ride)));
    }
    state.SetItemsProcessed(state.iterations() * kRideSeconds);
}
BENCHMARK(BM_SaveThreeHourRide)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ride saved again: its row is updated in place and its samples are replaced.
void BM_SaveThreeHourRideAgain(benchmark::State& state)
{
    Store store;
    const RecordedSession ride = threeHourRide(rideId(0));
    runToEnd(saveRide(store.sessions, ride));
    for (auto _ : state)
        runToEnd(saveRide(store.sessions, ride));
    state.SetItemsProcessed(state.iterations() * kRideSeconds);
}
BENCHMARK(BM_SaveThreeHourRideAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

QCoro::Task<> addHistory(AppDatabase& db)
{
    QList<SessionsCompanion> rides;
    rides.reserve(kHistoryRides);
    for (int i = 0; i < kHistoryRides; ++i) {
        // Several rides a day, as a keen rider's ten thousand rides would be.
        const WallTime startedAt = kStart - std::chrono::hours{7 * i};
        auto ride = historyRide(rideId(i), startedAt, startedAt);
        if (i % 50 == 0)
            ride.deletedAt = startedAt;
        rides.append(ride);
    }
    co_await db.insertAll(rides);
}

QCoro::Task<> readPage(SessionRepository& sessions, qint64 offset, qsizetype* read)
{
    const QList<SessionSummary> page = co_await sessions.history(30,
                                                                 {.offset = offset, .profileId = QStringLiteral("p1")});
    *read = page.size();
}

// One page of the ride history from a table of 10,000 rides, at the offset given.
void BM_HistoryPageOf30From10000(benchmark::State& state)
{
    Store store;
    runToEnd(addHistory(store.db));
    qsizetype read = 0;
    for (auto _ : state)
        runToEnd(readPage(store.sessions, state.range(0), &read));
    state.counters["rows"] = double(read);
}
BENCHMARK(BM_HistoryPageOf30From10000)->Arg(0)->Arg(4'980)->Arg(9'780)->Unit(benchmark::kMicrosecond)->UseRealTime();

QCoro::Task<> readAll(SessionRepository& sessions, qsizetype* read)
{
    const QList<SessionSummary> all = co_await sessions.history(SessionRepository::kWatchedHistoryLimit,
                                                                {.profileId = QStringLiteral("p1")});
    *read = all.size();
}

// The whole history, as the medal logic reads it before a ride.
void BM_WholeHistoryOf10000(benchmark::State& state)
{
    Store store;
    runToEnd(addHistory(store.db));
    qsizetype read = 0;
    for (auto _ : state)
        runToEnd(readAll(store.sessions, &read));
    state.counters["rows"] = double(read);
}
BENCHMARK(BM_WholeHistoryOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
