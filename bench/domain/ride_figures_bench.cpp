// The ride figures are derived from the samples on every call, so the history, the end view and the in-ride medals
// pay for them each time: all of them for a 3-hour ride must stay under 1 ms. The distance repair runs over every
// stored ride at start-up: one hour of riding must replay in under 20 ms.

#include "recording/distance_repair.h"
#include "domain/recorded_session.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

RecordedSession rideOf(int seconds)
{
    std::mt19937 random(20240501);
    std::normal_distribution<double> wobble(0.0, 12.0);
    RecordedSession session{.id = QStringLiteral("3b8f6c1e-6d2a-4f0e-9c55-0a1b2c3d4e5f"),
                            .startedAt = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}},
                            .duration = std::chrono::seconds{seconds},
                            .workoutName = QStringLiteral("Fondo Z2"),
                            .ftpWatts = 250};
    session.samples.reserve(size_t(seconds));
    for (int i = 1; i <= seconds; ++i) {
        const Micros elapsed = std::chrono::seconds{i};
        const int target = (i / 300) % 2 == 0 ? 180 : 260;
        session.samples.push_back(RecordedSample{
            .elapsed = elapsed,
            .timestamp = session.startedAt + elapsed,
            .power = i % 97 == 0 ? std::nullopt : std::optional<int>(int(target + wobble(random))),
            .cadence = 88 + i % 7,
            .heartRate = 120 + (i / 60) % 40,
            .speedKmh = 32.0,
            // Over-counted, as the rides the repair is for: about twice the replayed distance.
            .distanceMeters = 18.0 * i,
            .intervalIndex = i / 300,
            .altitudeMeters = 100.0 + 20.0 * std::sin(i / 200.0),
            .targetWatts = target,
        });
    }
    return session;
}

void DerivedFiguresOfAThreeHourRide(benchmark::State& state)
{
    const RecordedSession ride = rideOf(3 * 3600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ride.avgPower());
        benchmark::DoNotOptimize(ride.maxPower());
        benchmark::DoNotOptimize(ride.avgCadence());
        benchmark::DoNotOptimize(ride.avgHeartRate());
        benchmark::DoNotOptimize(ride.maxHeartRate());
        benchmark::DoNotOptimize(ride.normalizedPower());
        benchmark::DoNotOptimize(ride.intensityFactor());
        benchmark::DoNotOptimize(ride.tss());
        benchmark::DoNotOptimize(ride.kilojoules());
        benchmark::DoNotOptimize(ride.distanceMeters());
        benchmark::DoNotOptimize(ride.totalAscentMeters());
        benchmark::DoNotOptimize(ride.endedAt());
    }
    state.counters["samples"] = double(ride.samples.size());
}
BENCHMARK(DerivedFiguresOfAThreeHourRide)->Unit(benchmark::kMicrosecond);

void DistanceRepairOfAOneHourRide(benchmark::State& state)
{
    const RecordedSession ride = rideOf(3600);
    if (!withRepairedDistance(ride)) {
        state.SkipWithError("the ride should need a repair");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(withRepairedDistance(ride));
    state.counters["samples"] = double(ride.samples.size());
}
BENCHMARK(DistanceRepairOfAOneHourRide)->Unit(benchmark::kMicrosecond);

} // namespace
