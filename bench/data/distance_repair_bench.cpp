// The distance repair that runs at every start, over 10,000 stored rides of 20 minutes (1,200 samples each):
// a start after the first one must take under 50 ms.

#include "core/clock.h"
#include "data/app_database.h"
#include "data/session_repository.h"
#include "run_to_end.h"
#include "stored_rides.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrovel;
using namespace kestrovel::bench;

namespace {

const QString kDatabaseName = QStringLiteral("bench.sqlite");

struct Store {
    QTemporaryDir dir;
    SystemClock clock;
    AppDatabase db{dir.filePath(kDatabaseName)};

    Store() { runToEnd(fillStoredRides(db, false)); }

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
    state.counters["rides"] = kStoredRides;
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
    state.counters["rides"] = kStoredRides;
}
BENCHMARK(BM_RepairSecondStart)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
