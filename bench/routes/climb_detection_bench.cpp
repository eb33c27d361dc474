/*
 * Times climb detection over a generated hilly route that is built once, before the timed loop, so
 * that only detectClimbs is measured. The number of points and the climbs found by the last pass
 * are reported beside the time.
 */
#include "domain/climb.h"
#include "multiplayer/seeded_random.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kestrovel;

namespace {

// 200 km as an imported route has it: a point every 10 m, long climbs and descents with road noise.
CourseRoute hillyRoute(double lengthMeters)
{
    // The fixed seed gives the same noise, and so the same route, on every run.
    SeededRandom random(11);
    CourseRoute route{.name = QStringLiteral("200 km")};
    // The extra one includes both ends: 200,000 m gives 20,001 points.
    const auto count = size_t(lengthMeters / 10.0) + 1;
    route.points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double d = double(i) * 10.0;
        const double e = 500.0 + 300.0 * std::sin(d / 9'000.0) + 60.0 * std::sin(d / 1'300.0)
                       + 8.0 * std::sin(d / 170.0) + random.nextDouble() * 0.6;
        route.points.push_back({d, e});
    }
    return route;
}

void BM_DetectClimbs200Km(benchmark::State& state)
{
    const CourseRoute route = hillyRoute(200'000.0);
    size_t climbs = 0;
    for (auto _ : state) {
        const auto found = detectClimbs(route);
        climbs = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["points"] = double(route.points.size());
    state.counters["climbs"] = double(climbs);
}

} // namespace

BENCHMARK(BM_DetectClimbs200Km)->Unit(benchmark::kMillisecond);
