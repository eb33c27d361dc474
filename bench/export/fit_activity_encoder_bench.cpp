// Every ride is encoded when it is exported and again when it is uploaded, on the UI thread: a 3-hour ride
// (10,800 records) must encode in under 10 ms.

#include "export/fit/fit_activity_encoder.h"

#include "domain/recorded_session.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace kestrovel;

namespace {

// Every reading present; `withSteps`: a workout of 36 five-minute steps, else a route ride with altitudes.
RecordedSession threeHourRide(bool withSteps)
{
    constexpr int kSeconds = 3 * 3600;
    std::mt19937 random(20240501);
    std::normal_distribution<double> wobble(0.0, 12.0);
    RecordedSession session{.id = QStringLiteral("3b8f6c1e-6d2a-4f0e-9c55-0a1b2c3d4e5f"),
                            .startedAt = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}},
                            .duration = std::chrono::seconds{kSeconds},
                            .workoutName = QStringLiteral("Fondo Z2"),
                            .ftpWatts = 250};
    session.samples.reserve(kSeconds);
    for (int i = 1; i <= kSeconds; ++i) {
        const Micros elapsed = std::chrono::seconds{i};
        const int target = (i / 300) % 2 == 0 ? 180 : 260;
        session.samples.push_back(RecordedSample{
            .elapsed = elapsed,
            .timestamp = session.startedAt + elapsed,
            .power = int(target + wobble(random)),
            .cadence = 88 + i % 7,
            .heartRate = 120 + (i / 60) % 40,
            .speedKmh = 30.0 + wobble(random) / 10.0,
            .distanceMeters = 8.5 * i,
            .intervalIndex = withSteps ? std::optional<int>(i / 300) : std::nullopt,
            .altitudeMeters = withSteps ? std::nullopt : std::optional<double>(100.0 + 20.0 * std::sin(i / 200.0)),
            .targetWatts = withSteps ? std::optional<int>(target) : std::nullopt,
        });
    }
    return session;
}

void EncodeThreeHourRide(benchmark::State& state, bool withSteps)
{
    const RecordedSession ride = threeHourRide(withSteps);
    const FitActivityEncoder encoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(ride));
    state.counters["records"] = double(ride.samples.size());
}
BENCHMARK_CAPTURE(EncodeThreeHourRide, workout, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeThreeHourRide, route, false)->Unit(benchmark::kMillisecond);

} // namespace
