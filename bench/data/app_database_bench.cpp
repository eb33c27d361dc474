// Figures of the local database: a ride's samples saved in one transaction, a watched query run again after a
// write, and what the worker thread adds to each job over the bare statement.

#include "data/app_database.h"
#include "data/schema.h"
#include "data/sqlite_connection.h"
#include "history_ride.h"
#include "run_to_end.h"

#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace kestrovel;
using namespace kestrovel::bench;

namespace {

constexpr int kRideSamples = 10'800; // three hours at one sample per second
constexpr int kHistoryRides = 200;

WallTime at(qint64 seconds)
{
    return fromUnixSeconds(seconds);
}

ProfilesCompanion rider()
{
    return ProfilesCompanion::forInsert(QStringLiteral("p1"), at(1), at(1), QStringLiteral("Ana"), 250);
}

QCoro::Task<> addProfile(AppDatabase& db)
{
    co_await db.insert(rider());
}

QList<SamplesCompanion> rideSamples(const QString& sessionId)
{
    QList<SamplesCompanion> samples;
    samples.reserve(kRideSamples);
    for (int i = 0; i < kRideSamples; ++i) {
        auto sample = SamplesCompanion::forInsert(sessionId, i, at(1'700'000'000 + i));
        sample.power = 180 + i % 90;
        sample.cadence = 88;
        sample.heartRate = 120 + i % 40;
        sample.speedKmh = 32.25;
        sample.distanceMeters = 8.96 * i;
        sample.targetWatts = 200;
        sample.intervalIndex = i / 600;
        samples.append(sample);
    }
    return samples;
}

SessionsCompanion newRide(const QString& id)
{
    return SessionsCompanion::forInsert(id, at(2), at(2), QStringLiteral("p1"), at(1), kRideSamples);
}

SqlStatement deleteSamplesOf(const QString& sessionId)
{
    return {QStringLiteral("DELETE FROM samples WHERE session_id = ?"), {sessionId}};
}

QCoro::Task<> saveRide(AppDatabase& db, QString id)
{
    // A named action: GCC 12 destroys a lambda with init-captures twice when it is a temporary of a co_await.
    auto save = [session = newRide(id), samples = rideSamples(id)](SqlTransaction& tx) {
        tx.upsert(session);
        tx.execute(deleteSamplesOf(*session.id.value()));
        tx.insertAll(samples);
    };
    co_await db.transaction(std::move(save));
}

void BM_SaveRideOf10800SamplesInOneTransaction(benchmark::State& state)
{
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("bench.sqlite")));
    runToEnd(addProfile(db));
    int ride = 0;
    for (auto _ : state)
        runToEnd(saveRide(db, QStringLiteral("ride-%1").arg(ride++)));
    state.SetItemsProcessed(state.iterations() * kRideSamples);
}
BENCHMARK(BM_SaveRideOf10800SamplesInOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

QList<SessionsCompanion> history()
{
    QList<SessionsCompanion> rides;
    for (int i = 0; i < kHistoryRides; ++i) {
        rides.append(historyRide(QStringLiteral("ride-%1").arg(i), at(2), at(1'700'000'000 + 86'400 * i)));
    }
    return rides;
}

QCoro::Task<> addHistory(AppDatabase& db)
{
    co_await addProfile(db);
    co_await db.insertAll(history());
}

// The history list of one profile, as the ride history and the achievements board watch it.
const SqlStatement kHistory{QStringLiteral("SELECT * FROM sessions WHERE deleted_at IS NULL AND profile_id = ? "
                                           "ORDER BY started_at DESC LIMIT ?"),
                            {QStringLiteral("p1"), qint64(100'000)}};

// Built outside the coroutine: GCC 12 cannot keep a QStringLiteral's array in a coroutine frame.
SqlStatement touchRide(qint64 updatedAt)
{
    return {QStringLiteral("UPDATE sessions SET updated_at = ? WHERE id = 'ride-7'"), {updatedAt}};
}

QCoro::Task<> rerunAfterWrites(benchmark::State& state, AppDatabase& db, WatchedQuery& watch, bool timeWrite)
{
    using Clock = std::chrono::steady_clock;
    qint64 i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        co_await db.execute(touchRide(++i));
        const auto written = Clock::now();
        co_await qCoro(&watch, &WatchedQuery::rowsChanged);
        const std::chrono::duration<double> spent = Clock::now() - (timeWrite ? start : written);
        state.SetIterationTime(spent.count());
    }
}

void watchedQueryRerun(benchmark::State& state, bool timeWrite)
{
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("bench.sqlite")));
    runToEnd(addHistory(db));
    auto watch = db.watch(kHistory);
    runToEnd(discard(qCoro(watch.get(), &WatchedQuery::rowsChanged)));
    runToEnd(rerunAfterWrites(state, db, *watch, timeWrite));
    state.counters["rows"] = double(watch->latest()->size());
}

// From the write's answer to the new rows of a watched 200-ride history.
void BM_WatchedQueryRerunAfterAWrite(benchmark::State& state)
{
    watchedQueryRerun(state, false);
}
BENCHMARK(BM_WatchedQueryRerunAfterAWrite)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same from the moment the write is issued: includes the write's own commit.
void BM_WriteThenWatchedRows(benchmark::State& state)
{
    watchedQueryRerun(state, true);
}
BENCHMARK(BM_WriteThenWatchedRows)->Unit(benchmark::kMicrosecond)->UseManualTime();

const SqlStatement kProfileById{QStringLiteral("SELECT * FROM profiles WHERE id = ?"), {QStringLiteral("p1")}};

void BM_BareStatement(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    {
        AppDatabase db(path);
        runToEnd(addProfile(db));
    }
    SqliteConnection connection(path);
    schema::migrate(connection);
    for (auto _ : state)
        benchmark::DoNotOptimize(connection.select(kProfileById));
}
BENCHMARK(BM_BareStatement)->Unit(benchmark::kMicrosecond)->UseRealTime();

QCoro::Task<> selectOneAtATime(benchmark::State& state, AppDatabase& db)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(co_await db.select(kProfileById));
}

// One job issued and awaited at a time: the round trip to the worker and back through the UI event loop.
void BM_WorkerJob(benchmark::State& state)
{
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("bench.sqlite")));
    runToEnd(addProfile(db));
    runToEnd(selectOneAtATime(state, db));
}
BENCHMARK(BM_WorkerJob)->Unit(benchmark::kMicrosecond)->UseRealTime();

QCoro::Task<> selectMany(AppDatabase& db, int count)
{
    std::vector<QCoro::Task<QList<SqlRow>>> jobs;
    jobs.reserve(count);
    for (int i = 0; i < count; ++i)
        jobs.push_back(db.select(kProfileById));
    for (auto& job : jobs)
        benchmark::DoNotOptimize(co_await std::move(job));
}

// Many jobs issued before the first answer: the worker's cost per job when it is kept busy.
void BM_WorkerJobsIssuedTogether(benchmark::State& state)
{
    QTemporaryDir dir;
    AppDatabase db(dir.filePath(QStringLiteral("bench.sqlite")));
    runToEnd(addProfile(db));
    const int count = int(state.range(0));
    for (auto _ : state)
        runToEnd(selectMany(db, count));
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WorkerJobsIssuedTogether)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
