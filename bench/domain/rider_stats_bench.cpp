// The medal rules sum up the whole ride history: RiderStats::from over 10,000 rides must stay under 20 ms.
// The in-ride medals do it once a second with the ride in progress added (liveStats).

#include "domain/medal.h"
#include "domain/rider_stats.h"

#include <benchmark/benchmark.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

QList<SessionSummary> history(int rides)
{
    QList<SessionSummary> list;
    list.reserve(rides);
    const WallTime newest = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 18h;
    for (int i = 0; i < rides; ++i) {
        list.append({.id = QStringLiteral("ride-%1").arg(i),
                     // About three rides every two days, across daylight-saving changes.
                     .startedAt = newest - std::chrono::hours{16 * i},
                     .duration = std::chrono::seconds{2700 + i % 5400},
                     .workoutName = i % 40 == 0 ? QStringLiteral("Test de rampa") : QStringLiteral("Sweet spot"),
                     .avgPower = 210,
                     .normalizedPower = 225,
                     .tss = i % 9 == 0 ? std::nullopt : std::optional<int>(40 + i % 120),
                     .distanceMeters = 20'000.0 + i % 70'000,
                     .kilojoules = 700});
    }
    return list;
}

void BM_RiderStatsFrom10000Rides(benchmark::State& state)
{
    const QList<SessionSummary> rides = history(10'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(RiderStats::from(rides));
    state.SetItemsProcessed(state.iterations() * rides.size());
}
BENCHMARK(BM_RiderStatsFrom10000Rides)->Unit(benchmark::kMillisecond);

// One check of the in-ride medals: live stats over the history, then the tiers not yet granted.
void BM_InRideCheckOver10000Rides(benchmark::State& state)
{
    const QList<SessionSummary> rides = history(10'000);
    const SessionSummary live{.id = QStringLiteral("_live"),
                              .startedAt = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 2}},
                              .duration = 1800s,
                              .workoutName = QStringLiteral("Fondo"),
                              .tss = 35,
                              .distanceMeters = 15'000.0};
    const QSet<QString> granted;
    for (auto _ : state) {
        const RiderStats stats = liveStats(rides, live);
        benchmark::DoNotOptimize(newUnlocks(stats, granted, live.startedAt));
    }
}
BENCHMARK(BM_InRideCheckOver10000Rides)->Unit(benchmark::kMillisecond);

} // namespace
