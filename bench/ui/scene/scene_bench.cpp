#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/scene_painter.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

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

} // namespace
