#include "ui/scene/circuit_profile.h"
#include "video/circuit_frame.h"

#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace kestrovel;
using namespace kestrovel::tools;

namespace {

const CircuitProfile& circuit()
{
    static const CircuitProfile model = [] {
        QFile file(QStringLiteral(":/assets/route/route_profile.json"));
        file.open(QIODevice::ReadOnly);
        return CircuitProfile::fromJson(file.readAll());
    }();
    return model;
}

// One frame of the circuit video's generator, the camera a frame further along the lap each time: what a lap costs
// to draw before the encoder's share (7,920 frames).
void BM_CircuitVideoFrame(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    int frame = 1234;
    for (auto _ : state) {
        QImage image = renderCircuitFrame(circuit(), circuitFrameDistance(circuit(), frame++, 7920), size);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CircuitVideoFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace
