#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/ride_scene.h"
#include "ui/scene/ride_scene_frame.h"
#include "ui/scene/ride_scene_painter.h"
#include "ui/scene/rider_sprite_set.h"
#include "ui/scene/scene_painter.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using namespace kestrovel;

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

// What a ride scene holds once it has started: the riders' pictures and the own cyclist decoded for its height, as
// the scene decodes them on the pool.
struct Sprites {
    Sprites()
    {
        std::vector<SpritePictures> sets;
        for (const SpriteDecodeRequest& request : RiderSpriteSet::requests())
            sets.push_back(decodeSpritePictures(request));
        others.install(std::move(sets));
    }
    RiderSpriteSet others;
    CyclistSprite own{CyclistSpriteConfig{.prefix = RideScene::kOwnPrefix, .jerseyLayer = true}};
};

NearbyRider rider(const char* id, int gap)
{
    return NearbyRider{.riderId = QString::fromUtf8(id), .name = QString::fromUtf8(id).mid(4), .gapMeters = gap};
}

// Six bots and two riders of the service in range, drafting the nearest.
RideSceneInputs busyRide()
{
    return RideSceneInputs{.speedKmh = 36.0,
                           .grade = Grade::fromPercent(3.0),
                           .cadence = 88,
                           .draftFactor = 0.28,
                           .distanceMeters = 1234.0,
                           .nearby = {rider("bot-Nico", 4), rider("bot-Lucía", 9), rider("bot-Fede", 15),
                                      rider("bot-Sofi", 27), rider("bot-Diego", 44), rider("bot-Vale", 70),
                                      rider("u-1-Ana", 6), rider("u-2-Bruno", 20)},
                           .kitColor = QColor("#1E88E5")};
}

// One whole frame as the scene paints it over the painted road: the world, then the one rider layer.
struct Scene {
    Sprites& sprites;
    const Theme& theme;
    SceneLayerCache road;
    RideLayerPictures pictures;
    double othersPhase = 0.0;

    // What the scene makes on the pool when it starts: the glows for its size.
    void prepare()
    {
        pictures.installGlows(RideLayerPictures::makeGlows(draftedGlowSteps(QSizeF(kW, kH), nullptr, 1.0), 1.0));
    }

    void paint(QImage& target, const RideSceneInputs& inputs, double yawSweep)
    {
        RideSceneFrame frame = rideSceneFrame(inputs, QSizeF(kW, kH), nullptr, std::nullopt);
        frame.own.yaw += yawSweep;
        sprites.own.setConfig(CyclistSpriteConfig{.cadence = frame.own.cadence,
                                                  .prefix = RideScene::kOwnPrefix,
                                                  .lean = frame.own.lean,
                                                  .yaw = frame.own.yaw,
                                                  .kitColor = inputs.kitColor,
                                                  .jerseyLayer = true});
        if (!sprites.own.loaded())
            sprites.own.fitHeight(frame.own.box.height(), 1.0);
        QPainter p(&target);
        paintScene(p, QSizeF(kW, kH), ScenePainter{frame.worldDistanceMeters, inputs.grade}, road);
        paintRiderLayer(p, frame, RiderLayerArt{&sprites.own, &sprites.others, othersPhase}, pictures, theme);
        p.end();
        othersPhase = std::fmod(othersPhase + 85.0 / 60.0 / 60.0, 1.0);
    }
};

Sprites& sharedSprites()
{
    static Sprites sprites;
    return sprites;
}

const Theme& theme()
{
    static const Theme t = appTheme(loadAppFonts());
    return t;
}

// A frame at 1920 x 1080: painted road, six bots and two riders of the service in range, the own cyclist turned,
// the drafted rider's glow and the chip. The rider moves on by a frame at 36 km/h each time. With `sweep` the own
// cyclist's turn changes by more than its kept steps every frame, as on a road that bends.
void rideSceneFrameBench(benchmark::State& state, bool sweep)
{
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    Scene scene{sharedSprites(), theme()};
    scene.prepare();
    RideSceneInputs inputs = busyRide();
    scene.paint(target, inputs, 0.0);
    int frame = 0;
    for (auto _ : state) {
        inputs.distanceMeters += 10.0 / 60.0;
        ++frame;
        scene.paint(target, inputs, sweep ? 0.003 * (frame % 50) : 0.0);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_RideSceneFrame(benchmark::State& state)
{
    rideSceneFrameBench(state, false);
}
BENCHMARK(BM_RideSceneFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RideSceneFrameTurnChanging(benchmark::State& state)
{
    rideSceneFrameBench(state, true);
}
BENCHMARK(BM_RideSceneFrameTurnChanging)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The painted road alone, beside the frames above.
void BM_RideScenePaintedRoadOnly(benchmark::State& state)
{
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    SceneLayerCache cache;
    double s = 1234.0;
    for (auto _ : state) {
        s += 10.0 / 60.0;
        QPainter p(&target);
        paintScene(p, QSizeF(kW, kH), ScenePainter{s, Grade::fromPercent(3.0)}, cache);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RideScenePaintedRoadOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The processor time the calling thread has used: unlike the wall time it leaves out the time the thread waited for
// a core, so a machine busy with other work does not count against the scene.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A rider of the service closes from 79 m to 2 m, five frames per metre, while the bots ride on: its label grows,
// is drawn again at each new size, turns into the drafted label under 12 m and the glow and chip appear. Each
// iteration is the whole approach; "longest_frame_ms" is its slowest frame, "median_frame_ms" the middle one, and
// "longest_frame_cpu_ms" the most processor time one frame took.
void BM_RideSceneRiderClosesIn(benchmark::State& state)
{
    using Stopwatch = std::chrono::steady_clock;
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    double longest = 0.0;
    double longestWork = 0.0;
    std::vector<double> times;
    for (auto _ : state) {
        Scene scene{sharedSprites(), theme()};
        scene.prepare();
        RideSceneInputs inputs = busyRide();
        inputs.nearby.pop_back();
        inputs.draftFactor = 0.0;
        scene.paint(target, inputs, 0.0);
        inputs.nearby.push_back(rider("u-9-Closer", 79));
        for (int step = 0; step <= (79 - 2) * 5; ++step) {
            inputs.nearby.back().gapMeters = 79 - step / 5;
            inputs.draftFactor = inputs.nearby.back().gapMeters <= 12 ? 0.3 : 0.0;
            inputs.distanceMeters += 10.0 / 60.0;
            const auto start = Stopwatch::now();
            const double workStart = threadCpuMs();
            scene.paint(target, inputs, 0.0);
            const double ms = std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
            longestWork = std::max(longestWork, threadCpuMs() - workStart);
            times.push_back(ms);
            longest = std::max(longest, ms);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    std::ranges::sort(times);
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_frame_cpu_ms"] = longestWork;
    state.counters["median_frame_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
}
BENCHMARK(BM_RideSceneRiderClosesIn)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The riders' sizes change as a ride goes: every tenth of a second each bot gains or loses a metre, riding back
// and forth between 2 and 20 m ahead, so its frames are scaled to a new size, under the app's allocator setting
// (pictures of 256 KB and more in their own mappings).
// "faults_per_frame" counts the pages the process had to be given per frame, "scaled_per_frame" the frames scaled
// to a new size, and "reused" those scaled into the pixels of a size let go (only once the kept sizes pass their
// budget, which six bots within 20 m stay under).
void BM_RideSceneRidersChangeSize(benchmark::State& state)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    Sprites sprites;
    Scene scene{sprites, theme()};
    scene.prepare();
    RideSceneInputs inputs = busyRide();
    int frame = 0;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        ++frame;
        if (frame % 6 == 0) {
            for (size_t i = 0; i < 6; ++i) {
                const int step = (frame / 6 + 7 * int(i)) % 36;
                inputs.nearby[i].gapMeters = 2 + (step < 18 ? step : 36 - step);
            }
        }
        inputs.distanceMeters += 10.0 / 60.0;
        scene.paint(target, inputs, 0.0);
        benchmark::DoNotOptimize(target.constBits());
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["faults_per_frame"] = double(after.ru_minflt - before.ru_minflt) / std::max(frame, 1);
    state.counters["scaled_per_frame"] = double(sprites.others.scaledFrames()) / std::max(frame, 1);
    state.counters["reused"] = sprites.others.reusedBuffers();
}
BENCHMARK(BM_RideSceneRidersChangeSize)->Unit(benchmark::kMillisecond)->Iterations(3600);
