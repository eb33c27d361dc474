// Every drawn view must render a 1920 x 1080 frame in under 2 ms once its first frame has warmed its caches.
// Each benchmark draws into one 1920 x 1080 image, cleared every frame as a widget's background would be.

#include "domain/climb.h"
#include "domain/course_route.h"
#include "domain/workout_catalog.h"
#include "ui/views/climb_pro_panel.h"
#include "ui/views/medal_disc.h"
#include "ui/views/route_profile.h"
#include "ui/views/workout_graph.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

constexpr QSize kFrame{1920, 1080};

QImage frameImage()
{
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

Workout longestBuiltIn()
{
    Workout longest;
    for (const CatalogWorkout& entry : workoutCatalog()) {
        Workout workout = entry.toWorkout(u"es");
        if (workout.totalDuration() > longest.totalDuration())
            longest = std::move(workout);
    }
    return longest;
}

// The longest built-in workout ridden to five minutes before its end: one trace point per second, the power
// wobbling around the target as a real rider's does.
WorkoutGraphInputs lateInTheRide()
{
    WorkoutGraphInputs inputs{.workout = longestBuiltIn(), .ftp = 250, .showCursor = true};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(inputs.workout.totalDuration()).count() - 300;
    for (int s = 0; s < seconds; ++s) {
        const double target = inputs.workout.ftpAt(std::chrono::seconds(s)) * 250;
        inputs.trace.push_back({.elapsed = std::chrono::seconds(s), .power = int(target) + (s * 37) % 23 - 11});
    }
    inputs.elapsed = std::chrono::seconds(seconds);
    return inputs;
}

// One frame of a ride at the page's rate: the clock moves 500 ms every frame and a point joins the trace every
// second frame. Starts again (untimed) before the clock runs off the end.
void advance(WorkoutGraphInputs& inputs, benchmark::State& state)
{
    if (inputs.elapsed + 1s >= inputs.workout.totalDuration()) {
        state.PauseTiming();
        inputs = lateInTheRide();
        state.ResumeTiming();
    }
    inputs.elapsed += 500ms;
    if (inputs.elapsed % 1s == Micros{0})
        inputs.trace.push_back({.elapsed = inputs.elapsed, .power = 240});
}

void BM_WorkoutGraphLiveFrame(benchmark::State& state)
{
    QImage image = frameImage();
    WorkoutGraphInputs inputs = lateInTheRide();
    WorkoutGraphLayers layers;
    {
        QPainter warm(&image);
        paintWorkoutGraph(warm, kFrame, inputs, &layers);
    }
    for (auto _ : state) {
        advance(inputs, state);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintWorkoutGraph(painter, kFrame, inputs, &layers);
    }
}
BENCHMARK(BM_WorkoutGraphLiveFrame)->Unit(benchmark::kMillisecond);

// Shows a top-level widget and lets the platform report it exposed, so that repaint() paints into its backing store.
void showExposed(QWidget& widget)
{
    widget.show();
    QCoreApplication::processEvents();
}

// The frame a ride actually costs, through the window's backing store: the widget paints again only what changed
// (the cursor, the band a new point reached).
void BM_WorkoutGraphRideFrame(benchmark::State& state)
{
    WorkoutGraph graph(kFrame.height());
    graph.resize(kFrame);
    showExposed(graph);
    WorkoutGraphInputs inputs = lateInTheRide();
    graph.setInputs(inputs);
    graph.repaint();
    for (auto _ : state) {
        advance(inputs, state);
        graph.setInputs(inputs);
        graph.repaint(graph.scheduledRepaint());
    }
}
BENCHMARK(BM_WorkoutGraphRideFrame)->Unit(benchmark::kMillisecond);

// The whole widget painted again, as after the window was covered.
void BM_WorkoutGraphWidgetFrame(benchmark::State& state)
{
    QImage image = frameImage();
    WorkoutGraph graph(kFrame.height());
    graph.resize(kFrame);
    WorkoutGraphInputs inputs = lateInTheRide();
    graph.setInputs(inputs);
    graph.render(&image, {}, {}, QWidget::DrawChildren);
    for (auto _ : state) {
        advance(inputs, state);
        graph.setInputs(inputs);
        image.fill(Qt::transparent);
        graph.render(&image, {}, {}, QWidget::DrawChildren);
    }
}
BENCHMARK(BM_WorkoutGraphWidgetFrame)->Unit(benchmark::kMillisecond);

// A static preview drawn again (a card scrolled back into view).
void BM_WorkoutGraphPreviewFrame(benchmark::State& state)
{
    QImage image = frameImage();
    const WorkoutGraphInputs inputs{.workout = longestBuiltIn(), .ftp = 250};
    WorkoutGraphLayers layers;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintWorkoutGraph(painter, kFrame, inputs, &layers);
    }
}
BENCHMARK(BM_WorkoutGraphPreviewFrame)->Unit(benchmark::kMillisecond);

// For comparison: the first frame, every layer drawn from nothing.
void BM_WorkoutGraphFirstFrame(benchmark::State& state)
{
    QImage image = frameImage();
    const WorkoutGraphInputs inputs = lateInTheRide();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintWorkoutGraph(painter, kFrame, inputs);
    }
}
BENCHMARK(BM_WorkoutGraphFirstFrame)->Unit(benchmark::kMillisecond);

// The painter itself with its glow cache warm: everything but the blur is drawn again each frame.
void BM_MedalDiscPainter(benchmark::State& state)
{
    QImage image = frameImage();
    BlurCache cache;
    const MedalDiscInputs inputs{QStringLiteral("ftp-test"), 3};
    {
        QPainter warm(&image);
        paintMedalDisc(warm, kFrame, inputs, &cache);
    }
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintMedalDisc(painter, kFrame, inputs, &cache);
    }
}
BENCHMARK(BM_MedalDiscPainter)->Unit(benchmark::kMillisecond);

// The widget, square, as large as the frame allows; it keeps its finished picture until the medal changes.
void BM_MedalDiscWidget(benchmark::State& state)
{
    QImage image = frameImage();
    MedalDisc disc(QStringLiteral("ftp-test"), 3, kFrame.height());
    disc.render(&image, {}, {}, QWidget::DrawChildren);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        disc.render(&image, {}, {}, QWidget::DrawChildren);
    }
}
BENCHMARK(BM_MedalDiscWidget)->Unit(benchmark::kMillisecond);

// A long imported route: 20,000 points 5 m apart over 100 km of rolling hills.
CourseRoute longRoute()
{
    CourseRoute route{.name = QStringLiteral("Gran fondo")};
    for (int i = 0; i < 20000; ++i) {
        const double d = i * 5.0;
        route.points.push_back({d, 400 + 250 * std::sin(d / 9000) + 40 * std::sin(d / 700) + 3 * std::sin(d / 37)});
    }
    return route;
}

// The rider moves on every frame, as the route page redraws at every controller step; the widget paints again
// only where the shading's edge and the line moved.
void BM_RouteProfileRideFrame(benchmark::State& state)
{
    RouteProfile profile(kFrame.height());
    profile.resize(kFrame);
    showExposed(profile);
    profile.setRoute(longRoute());
    profile.repaint();
    double progress = 0.5;
    for (auto _ : state) {
        progress = progress >= 0.99 ? 0.01 : progress + 0.0001;
        profile.setProgress(progress);
        profile.repaint(profile.scheduledRepaint());
    }
}
BENCHMARK(BM_RouteProfileRideFrame)->Unit(benchmark::kMillisecond);

// The whole widget painted again at every step.
void BM_RouteProfileFrame(benchmark::State& state)
{
    QImage image = frameImage();
    RouteProfile profile(kFrame.height());
    profile.resize(kFrame);
    profile.setRoute(longRoute());
    profile.render(&image, {}, {}, QWidget::DrawChildren);
    double progress = 0.5;
    for (auto _ : state) {
        progress = progress >= 0.99 ? 0.01 : progress + 0.0001;
        profile.setProgress(progress);
        image.fill(Qt::transparent);
        profile.render(&image, {}, {}, QWidget::DrawChildren);
    }
}
BENCHMARK(BM_RouteProfileFrame)->Unit(benchmark::kMillisecond);

void BM_RouteProfileFirstFrame(benchmark::State& state)
{
    QImage image = frameImage();
    const RouteProfileInputs inputs{.route = longRoute(), .progress = 0.5};
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintRouteProfile(painter, kFrame, inputs);
    }
}
BENCHMARK(BM_RouteProfileFirstFrame)->Unit(benchmark::kMillisecond);

// The climb panel stretched over the whole frame, the rider moving up the demo circuit's longest climb.
void BM_ClimbProPanelFrame(benchmark::State& state)
{
    const CourseRoute circuit = buildDemoCircuit();
    const std::vector<Climb> climbs = detectClimbs(circuit);
    const Climb climb = *std::max_element(climbs.begin(), climbs.end(), [](const Climb& a, const Climb& b) {
        return a.lengthMeters() < b.lengthMeters();
    });
    QImage image = frameImage();
    ClimbProPanel panel;
    panel.resize(kFrame);
    panel.setClimb(climb);
    double distance = climb.footDistance();
    panel.setPosition(distance, Grade::fromPercent(5.0));
    panel.render(&image, {}, {}, QWidget::DrawChildren);
    for (auto _ : state) {
        distance = distance >= climb.summitDistance() ? climb.footDistance() : distance + 3.0;
        panel.setPosition(distance, circuit.gradeAt(distance));
        image.fill(Qt::transparent);
        panel.render(&image, {}, {}, QWidget::DrawChildren);
    }
}
BENCHMARK(BM_ClimbProPanelFrame)->Unit(benchmark::kMillisecond);

} // namespace
