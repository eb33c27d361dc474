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
        paintScene(p, QSizeF(kW, kH), ScenePainter{s, 3.0}, cache);
    }
    for (auto _ : state) {
        s += 10.0 / 60.0;
        QPainter p(&target);
        paintScene(p, QSizeF(kW, kH), ScenePainter{s, 3.0}, cache);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintedRoadFrame)->Unit(benchmark::kMillisecond);

// A sprite as the scene draws it on a 1080-pixel-high view: the own rider 0.4188 of the height, turned, leaning
// and with its tinted jersey layer (a turn that holds, as on a straight or a steady bend); another rider a little
// smaller, plain.
void spriteDraw(benchmark::State& state, CyclistSpriteConfig config, double boxHeight)
{
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::darkGreen);
    CyclistSprite sprite(std::move(config));
    sprite.ajustarAlto(boxHeight, 1.0);
    const QRectF box(700, 900 - boxHeight, boxHeight * 0.78, boxHeight);
    double t = 0.0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        sprite.tick(t);
        QPainter p(&target);
        sprite.paint(p, box);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_SpriteDrawOwnRider(benchmark::State& state)
{
    spriteDraw(state,
               CyclistSpriteConfig{.cadence = 85,
                                   .prefix = "assets/sprites_rear_giro/cyclist_",
                                   .lean = 0.04,
                                   .yaw = -0.33,
                                   .colorRopa = QColor("#1E88E5"),
                                   .jerseyLayer = true},
               0.4188 * kH);
}
BENCHMARK(BM_SpriteDrawOwnRider)->Unit(benchmark::kMicrosecond);

// A turn that changes by more than the kept steps every frame: each draw turns the picture afresh.
void BM_SpriteDrawOwnRiderTurnChanging(benchmark::State& state)
{
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::darkGreen);
    CyclistSpriteConfig config{.cadence = 85,
                               .prefix = "assets/sprites_rear_giro/cyclist_",
                               .lean = 0.04,
                               .yaw = -0.33,
                               .colorRopa = QColor("#1E88E5"),
                               .jerseyLayer = true};
    CyclistSprite sprite(config);
    const double boxHeight = 0.4188 * kH;
    sprite.ajustarAlto(boxHeight, 1.0);
    const QRectF box(700, 900 - boxHeight, boxHeight * 0.78, boxHeight);
    int i = 0;
    for (auto _ : state) {
        config.yaw = -0.33 + 0.003 * (i++ % 50);
        sprite.setConfig(config);
        sprite.tick(i / 60.0);
        QPainter p(&target);
        sprite.paint(p, box);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_SpriteDrawOwnRiderTurnChanging)->Unit(benchmark::kMicrosecond);

void BM_SpriteDrawOwnRiderUpright(benchmark::State& state)
{
    spriteDraw(state,
               CyclistSpriteConfig{.cadence = 85,
                                   .prefix = "assets/sprites_rear_giro/cyclist_",
                                   .colorRopa = QColor("#1E88E5"),
                                   .jerseyLayer = true},
               0.4188 * kH);
}
BENCHMARK(BM_SpriteDrawOwnRiderUpright)->Unit(benchmark::kMicrosecond);

void BM_SpriteDrawOtherRider(benchmark::State& state)
{
    spriteDraw(state, CyclistSpriteConfig{.cadence = 85, .prefix = "assets/sprites_rear/cyclist_", .bob = 0.5},
               0.4 * kH * 0.6);
}
BENCHMARK(BM_SpriteDrawOtherRider)->Unit(benchmark::kMicrosecond);

} // namespace
