#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/cyclist_sprite_view.h"
#include "ui/scene/scene_painter.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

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

// The kit preview's sprite (60 pictures with the jersey layers) shown at the own rider's height on a 1080-pixel
// screen and resized by more than 15 % every iteration, between that height and 0.8 of it. Every event the UI thread
// handles, from the resize until the new pictures are installed and drawn, is timed on its own; "longest_stall_ms"
// is the longest of them over the run: the freeze a rider would see. The iteration time is the whole resize.
void BM_SpriteViewResizeLongestStall(benchmark::State& state)
{
    using Stopwatch = std::chrono::steady_clock;
    SystemClock clock;
    QtScheduler scheduler;
    CyclistSpriteView view(ownRider(0.0, 0.0), clock, scheduler);
    const int heights[] = {int(0.4188 * kH), int(0.4188 * kH * 0.8)};
    double longest = 0.0;
    const auto settleAt = [&](int height, bool timed) {
        const auto timedStep = [&](auto&& step) {
            const auto start = Stopwatch::now();
            step();
            const double ms = std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
            if (timed)
                longest = std::max(longest, ms);
        };
        timedStep([&] { view.resize(int(height * 0.78), height); });
        // Bounded: a decode of the 60 pictures takes about a second on the UI thread at worst.
        const auto deadline = Stopwatch::now() + std::chrono::seconds(30);
        while (view.sprite().decodeHeight() != height && Stopwatch::now() < deadline)
            timedStep([] { QCoreApplication::processEvents(); });
        // The first frame drawn with the new pictures cuts and tints its picture.
        timedStep([&] { view.repaint(); });
        if (view.sprite().decodeHeight() != height)
            state.SkipWithError("the new pictures never arrived");
    };
    view.show();
    settleAt(heights[1], false);
    int turn = 0;
    for (auto _ : state)
        settleAt(heights[turn++ % 2], true);
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_SpriteViewResizeLongestStall)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

} // namespace
