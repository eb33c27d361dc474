#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/cyclist_sprite_view.h"
#include "ui/scene/scene_painter.h"

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

using namespace kestrovel;

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

// One frame of the painted road after the first has filled the caches; the rider moves on by a frame at 36 km/h
// each time, so the road, objects, clouds and mountains are drawn anew.
void BM_PaintedRoadFrame(benchmark::State& state)
{
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    SceneLayerCache cache;
    double s = 1234.0;
    {
        QPainter p(&target);
        paintScene(p, QSizeF(kW, kH), ScenePainter{s, Grade::fromPercent(3.0)}, cache);
    }
    for (auto _ : state) {
        s += 10.0 / 60.0;
        QPainter p(&target);
        paintScene(p, QSizeF(kW, kH), ScenePainter{s, Grade::fromPercent(3.0)}, cache);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintedRoadFrame)->Unit(benchmark::kMillisecond);

// A sprite as the scene draws it on a 1080-pixel-high view: the own rider 0.4188 of the height, turned, leaning
// and with its tinted jersey layer; another rider a little smaller, plain. With `sweepYaw` the turn moves by more
// than the kept steps every frame, so each draw turns the picture afresh; without it the turn holds, as on a straight
// or a steady bend.
void spriteDraw(benchmark::State& state, CyclistSpriteConfig config, double boxHeight, bool sweepYaw = false)
{
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::darkGreen);
    CyclistSprite sprite(config);
    sprite.fitHeight(boxHeight, 1.0);
    const QRectF box(700, 900 - boxHeight, boxHeight * 0.78, boxHeight);
    const double yaw = config.yaw;
    int frame = 0;
    for (auto _ : state) {
        if (sweepYaw) {
            config.yaw = yaw + 0.003 * (frame % 50);
            sprite.setConfig(config);
        }
        ++frame;
        sprite.tick(frame / 60.0);
        QPainter p(&target);
        sprite.paint(p, box);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

CyclistSpriteConfig ownRider(double lean, double yaw)
{
    return CyclistSpriteConfig{.cadence = 85,
                               .prefix = "assets/sprites_rear_giro/cyclist_",
                               .lean = lean,
                               .yaw = yaw,
                               .kitColor = QColor("#1E88E5"),
                               .jerseyLayer = true};
}

void BM_SpriteDrawOwnRider(benchmark::State& state)
{
    spriteDraw(state, ownRider(0.04, -0.33), 0.4188 * kH);
}
BENCHMARK(BM_SpriteDrawOwnRider)->Unit(benchmark::kMicrosecond);

void BM_SpriteDrawOwnRiderTurnChanging(benchmark::State& state)
{
    spriteDraw(state, ownRider(0.04, -0.33), 0.4188 * kH, true);
}
BENCHMARK(BM_SpriteDrawOwnRiderTurnChanging)->Unit(benchmark::kMicrosecond);

void BM_SpriteDrawOwnRiderUpright(benchmark::State& state)
{
    spriteDraw(state, ownRider(0.0, 0.0), 0.4188 * kH);
}
BENCHMARK(BM_SpriteDrawOwnRiderUpright)->Unit(benchmark::kMicrosecond);

void BM_SpriteDrawOtherRider(benchmark::State& state)
{
    spriteDraw(state, CyclistSpriteConfig{.cadence = 85, .prefix = "assets/sprites_rear/cyclist_", .bob = 0.5},
               0.4 * kH * 0.6);
}
BENCHMARK(BM_SpriteDrawOtherRider)->Unit(benchmark::kMicrosecond);

// The processor time the calling thread has used: unlike the wall time it leaves out the time the thread waited for
// a core, so a machine busy with other work does not count against the view.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The kit preview's sprite (60 pictures with the jersey layers) at the own rider's height on a 1080-pixel screen,
// resized by more than 15 % every iteration, between that height and 0.8 of it. Each stretch the UI thread spends
// away from its event loop is timed on its own: the resize with the frame that shows the new size (with the old
// pictures), every pass of the loop until the new pictures are installed (the gap between two rounds of a timer
// that fires on every pass), and the first frame drawn with them. "longest_stall_ms" is the longest stretch over
// the run: the freeze a rider would see; "longest_stall_cpu_ms" the most processor time the UI thread used in one
// stretch, which a machine busy with other work does not inflate. The iteration time is the whole resize.
void BM_SpriteViewResizeLongestStall(benchmark::State& state)
{
    using Stopwatch = std::chrono::steady_clock;
    SystemClock clock;
    QtScheduler scheduler;
    CyclistSpriteView view(ownRider(0.0, 0.0), clock, scheduler);
    QImage canvas(kW, kH, QImage::Format_ARGB32_Premultiplied);
    const int heights[] = {int(0.4188 * kH), int(0.4188 * kH * 0.8)};
    bool timed = false;
    double longest = 0.0;
    double longestWork = 0.0;
    Stopwatch::time_point since;
    double workSince = 0.0;
    const auto beginStretch = [&] {
        since = Stopwatch::now();
        workSince = threadCpuMs();
    };
    const auto endStretch = [&] {
        if (timed) {
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Stopwatch::now() - since).count());
            longestWork = std::max(longestWork, threadCpuMs() - workSince);
        }
    };
    QEventLoop loop;
    int height = 0;
    QTimer everyPass;
    everyPass.setInterval(0);
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
        endStretch();
        if (view.sprite().decodeHeight() == height)
            loop.quit();
        beginStretch();
    });
    // Bounded: a decode of the 60 pictures takes about a second at worst.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(30000);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto settleAt = [&](int h) {
        height = h;
        beginStretch();
        view.resize(int(h * 0.78), h);
        view.render(&canvas);
        endStretch();
        everyPass.start();
        deadline.start();
        beginStretch();
        loop.exec();
        everyPass.stop();
        deadline.stop();
        beginStretch();
        view.render(&canvas);
        endStretch();
        if (view.sprite().decodeHeight() != h)
            state.SkipWithError("the new pictures never arrived");
    };
    settleAt(heights[1]);
    timed = true;
    int turn = 0;
    for (auto _ : state)
        settleAt(heights[turn++ % 2]);
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestWork;
}
BENCHMARK(BM_SpriteViewResizeLongestStall)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

} // namespace
