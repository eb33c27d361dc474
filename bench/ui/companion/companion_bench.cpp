// The companion screen at 1920 x 1080. Aims: reading and applying one polled state (16 + 16 devices, 33 workouts,
// 100 steps) within 1 ms, and an unchanged state rebuilding nothing; each view repainted within 4 ms; a frame of the
// step list's follow animation within 2 ms.

#include "companion/companion_state.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/scheduler.h"
#include "ui/companion/companion_model.h"
#include "ui/companion/companion_screen.h"
#include "ui/companion/companion_views.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>

using namespace kestrovel;

namespace {

// Times the companion model and its views on answers built as JSON text in memory. The text
// builders make a hub or a workout state, answerOf wraps it, and parseJson and applyAnswer carry
// it into a model whose link does no network work. The repaint runs apply one state before their
// timed loop and then only render, while the step list run skips model and screen and paints a
// frame filled by hand. Each benchmark makes its own objects, so no run depends on an earlier one.
constexpr QSize kFrame{1920, 1080};

// The variant is subtracted from each trainer's rssi and touches nothing else: the first trainer
// reads -40 with variant 0 and -41 with variant 1.
std::string hubState(int variant)
{
    std::string json = R"({"mode":"home","running":false,"paused":false,"title":"En el menú","profileName":"Bea",)"
                       R"("canStart":true,"workouts":[)";
    for (int i = 0; i < 33; ++i) {
        // The comma goes before each entry but the first, which keeps the array valid JSON. The
        // std::string is needed because two plain character pointers cannot be added. Entries 0 to
        // 2 are plans, the other 30 come from the catalog.
        json += (i ? "," : "") + std::string(R"({"id":"w)") + std::to_string(i) + R"(","name":"Entrenamiento )"
              + std::to_string(i) + R"(","meta":"Umbral · 45 min","kind":")" + (i < 3 ? "plan" : "catalog") + R"("})";
    }
    json += R"(],"routes":[{"id":"circuito-3d","name":"Circuito 3D","meta":"12.3 km"},)"
            R"({"id":"circuito-50","name":"Circuito de prueba · 50 km","meta":"50 km · se repite"}],)"
            R"("simulado":false,"scanning":true,"connecting":false,"trainers":[)";
    for (int i = 0; i < 16; ++i)
        json += (i ? "," : "") + std::string(R"({"id":"AA:)") + std::to_string(i) + R"(","name":"Rodillo )"
              + std::to_string(i) + R"(","rssi":)" + std::to_string(-40 - i - variant) + "}";
    json += R"(],"straps":[)";
    for (int i = 0; i < 16; ++i)
        json += (i ? "," : "") + std::string(R"({"id":"BB:)") + std::to_string(i) + R"(","name":"Banda )"
              + std::to_string(i) + R"(","rssi":)" + std::to_string(-50 - i) + "}";
    // The selected id is the one the trainer loop writes for i = 0, so the selection names a
    // listed device.
    json += R"(],"selectedTrainerId":"AA:0"})";
    return json;
}

// stepCount is written as 100 by hand and must match the loop that adds the steps; stepIndex goes
// in unchecked.
std::string workoutState(int stepIndex)
{
    std::string json = R"({"mode":"workout","running":true,"paused":false,"idle":false,"elapsedSeconds":754,)"
                       R"("title":"Pirámide de 100 pasos","stepLabel":"Bloque","stepIndex":)"
                     + std::to_string(stepIndex)
                     + R"(,"stepCount":100,"remainingStepSeconds":45,"ergBias":105,"power":187,"cadence":91,)"
                       R"("heartRate":140,"speedKmh":32.5,"distanceMeters":5432.5,"steps":[)";
    for (int i = 0; i < 100; ++i)
        json += (i ? "," : "") + std::string(R"({"label":"Bloque )") + std::to_string(i + 1)
              + R"(","seconds":60,"watts":150,"wattsEnd":180})";
    return json + "]}";
}

// The state is inserted as an object, neither quoted nor escaped, so it must already be valid
// JSON.
QByteArray answerOf(const std::string& state)
{
    return QByteArray::fromStdString(R"({"state":)" + state + "}");
}

// Each callback finishes at once, and a fetch yields an object without a "state" key. The lambdas
// capture nothing, so their coroutines cannot be left pointing at a destroyed closure.
CompanionModel::Link idleLink()
{
    return CompanionModel::Link{
        .signedIn = [] { return true; },
        .fetchState = []() -> QCoro::Task<ParsedJson> { co_return ParsedJson::object(); },
        .sendCommand = [](CompanionCommand) -> QCoro::Task<> { co_return; },
    };
}

// Parses an answer as the poll does and applies it: a changed state each time (the hub and a workout in turn).
void BM_ReadAndApplyChangedState(benchmark::State& state)
{
    QtScheduler scheduler;
    CompanionModel model(idleLink(), scheduler);
    // Both answers are built ahead of the loop, so the timing covers parsing and applying but not
    // the string building.
    const QByteArray answers[] = {answerOf(hubState(0)), answerOf(workoutState(50))};
    int i = 0;
    for (auto _ : state) {
        // The index runs 0, 1, 0, 1, so each answer differs from the one applied just before it.
        const ParsedJson parsed = parseJson(answers[i++ % 2]);
        benchmark::DoNotOptimize(model.applyAnswer(parsed));
    }
    state.counters["changes"] = model.stateChanges();
}
BENCHMARK(BM_ReadAndApplyChangedState)->Unit(benchmark::kMicrosecond);

// The same answer again, with the screen shown: nothing is rebuilt.
void BM_ApplyUnchangedStateToTheScreen(benchmark::State& state)
{
    SystemClock clock;
    QtScheduler scheduler;
    CompanionScreen screen(idleLink(), CompanionScreen::Services{.clock = clock, .scheduler = scheduler});
    screen.resize(kFrame);
    screen.show();
    const QByteArray answer = answerOf(hubState(0));
    screen.model().applyAnswer(parseJson(answer));
    // Read after the first apply, so that change is left out and the counter shows only what the
    // repeats cause.
    const int before = screen.model().stateChanges();
    for (auto _ : state) {
        const ParsedJson parsed = parseJson(answer);
        benchmark::DoNotOptimize(screen.model().applyAnswer(parsed));
    }
    state.counters["rebuilds"] = screen.model().stateChanges() - before;
}
BENCHMARK(BM_ApplyUnchangedStateToTheScreen)->Unit(benchmark::kMicrosecond);

// One repaint of the whole screen at 1920 x 1080 with each view shown.
void BM_RepaintView(benchmark::State& state, std::string shown)
{
    SystemClock clock;
    QtScheduler scheduler;
    CompanionScreen screen(idleLink(), CompanionScreen::Services{.clock = clock, .scheduler = scheduler});
    screen.resize(kFrame);
    screen.show();
    screen.model().applyAnswer(parseJson(answerOf(shown)));
    // Lets events queued by the new state run now, outside the timed loop.
    QCoreApplication::processEvents();
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter ends with each pass, as an image can have only one active painter at a time.
        QPainter painter(&image);
        screen.render(&painter);
    }
}
// The macro evaluates its arguments each time the benchmark function is called, so the text is
// rebuilt per call but outside the timed loop.
BENCHMARK_CAPTURE(BM_RepaintView, hub, hubState(0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepaintView, workout, workoutState(50))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepaintView, route, std::string(R"({"mode":"route","running":true,"title":"Circuito 3D"})"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepaintView, done,
                  std::string(R"({"mode":"done","title":"Umbral","elapsedSeconds":3723,"distanceMeters":25400,)"
                              R"("power":201,"saving":false,"empty":false})"))
    ->Unit(benchmark::kMillisecond);

// One frame of the follow animation: the list of 100 steps at a new offset, five rows high at 1880 px.
void BM_StepListAnimationFrame(benchmark::State& state)
{
    StepListFrame frame;
    frame.size = QSizeF(1880, stepListHeight(100));
    for (int i = 0; i < 100; ++i)
        frame.items.push_back(
            StepItem{.label = QStringLiteral("Bloque %1").arg(i + 1), .meta = QStringLiteral("01:00 · 150→180 W")});
    frame.current = 50;
    QImage image(frame.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    const Theme theme;
    double t = 0.0;
    for (auto _ : state) {
        // t grows by 1/17 a frame, so the third frame has 3/17, about 0.18; once it has reached 1
        // it starts again from 0.
        t = t >= 1.0 ? 0.0 : t + 1.0 / 17.0;
        // The eased t is scaled to a distance of 49 row heights, so the offset moves from frame to
        // frame as in a real scroll.
        frame.scroll = 49 * kCompanionStepRowHeight * stepFollowEase(t);
        QPainter painter(&image);
        paintStepList(painter, frame, theme);
    }
}
BENCHMARK(BM_StepListAnimationFrame)->Unit(benchmark::kMicrosecond);

} // namespace
