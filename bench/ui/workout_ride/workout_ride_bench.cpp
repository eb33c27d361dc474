// The workout ride's views on a runner and recorder that rode 50 minutes on fake time. The scene's frame ticker runs
// on the fake scheduler, so a 16 ms step of fake time moves the road by one frame without touching the displays.

#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "platform/motion_preference.h"
#include "recording/session_recorder.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/ride/broadcast_cluster.h"
#include "ui/workout_ride/ride_view.h"

#include <QImage>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

class FullMotion final : public MotionPreference {
public:
    bool reducedMotion() const override { return false; }
};

const Theme& theme()
{
    static const Theme t = appTheme(loadAppFonts());
    return t;
}

// Twelve steps over 65 minutes; 50 minutes in, three seconds are left in the ninth, so the countdown shows.
Workout twelveSteps()
{
    Workout w{.name = QStringLiteral("Doce pasos")};
    w.intervals.push_back({.duration = 600s, .startFtp = 0.45, .endFtp = 0.7, .label = QStringLiteral("Entrada")});
    for (int i = 0; i < 11; ++i) {
        const double ftp = i % 2 ? 0.6 : 0.95 + 0.02 * i;
        w.intervals.push_back({.duration = 300s, .startFtp = ftp, .endFtp = ftp, .cadence = i % 2 ? 85 : 95});
    }
    return w;
}

class Ride {
public:
    Ride(QSize size, bool sprites)
    {
        trainer.setConnectionState(TrainerConnectionState::Connected);
        runner = std::make_unique<WorkoutRunner>(trainer, twelveSteps(), kFtp, clock, scheduler);
        recorder = std::make_unique<SessionRecorder>(
            trainer, [this] { return RidePosition{.speedKmh = 32, .distanceMeters = ++seconds * 8.9}; },
            SessionRecorder::Options{
                .workoutName = QStringLiteral("Doce pasos"), .ftpWatts = kFtp, .runner = runner.get()},
            clock, scheduler);
        RideView::Options options{.clock = clock,
                                  .scheduler = scheduler,
                                  .motion = motion,
                                  .runner = *runner,
                                  .actions = {},
                                  .theme = theme(),
                                  .circuit = {}};
        if (!sprites)
            options.decoder = [](const SpriteDecodeRequest&) { return SpritePictures{}; };
        view = std::make_unique<RideView>(std::move(options));
        view->resize(size);
        view->show();
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);

        [](WorkoutRunner& r) -> QCoro::Task<> { co_await r.start(); }(*runner);
        recorder->start();
        trainer.emitMetrics({.power = 238, .cadence = 92, .speedKmh = 32.4, .heartRate = 151});
        page.ftp = kFtp;
        page.selected = {MetricKey::Power, MetricKey::HeartRate, MetricKey::Cadence};
        page.medal = MedalGrant{.medalId = QStringLiteral("distance"), .tier = 3, .unlockedAt = clock.now()};
        for (int s = 0; s < 2997; ++s)
            addSecond();
        scheduler.advance(2997s);
        redraw();
        if (sprites) {
            view->render(&image);
            scheduler.runDue();
            const bool loaded = QTest::qWaitFor(
                [&] { return view->scene()->ownSprite().loaded() && view->scene()->riderSprites().loaded(); }, 20000);
            if (!loaded)
                std::fprintf(stderr, "The sprites did not load; the frames are drawn without them.\n");
        }
        // Past the countdown's pop-in and the list's scroll.
        scheduler.advance(400ms);
        view->render(&image);
    }

    void addSecond()
    {
        const int s = int(page.trace.size());
        const int power = int(std::lround(210 + 35 * std::sin(s / 41.0)));
        page.trace.push_back(
            {.elapsed = Micros(std::chrono::seconds(s)), .power = power, .heartRate = 140, .cadence = 90});
        page.series[MetricKey::Power].push_back(power);
        page.series[MetricKey::HeartRate].push_back(140 + 10 * std::sin(s / 300.0));
        page.series[MetricKey::Cadence].push_back(90 + 4 * std::sin(s / 11.0));
        page.seriesX.push_back(s / 3900.0);
    }

    void redraw() { view->setState(rideViewState(*runner, *recorder, scorer, page)); }

    static constexpr int kFtp = 250;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FullMotion motion;
    FakeTrainer trainer;
    SegmentScorer scorer;
    RideViewPageInputs page;
    std::unique_ptr<WorkoutRunner> runner;
    std::unique_ptr<SessionRecorder> recorder;
    std::unique_ptr<RideView> view;
    QImage image;
    int seconds = 0;
};

// Made once and never destroyed: the application, which its widgets need, goes before static objects would.
Ride& sceneRide()
{
    static Ride* ride = new Ride(QSize(1920, 1080), true);
    return *ride;
}

// The whole view when only the road moved: one frame of fake time, no new values.
void BM_WorkoutRideSceneFrame(benchmark::State& state)
{
    Ride& ride = sceneRide();
    const int before = ride.view->displayPictureDraws();
    for (auto _ : state) {
        ride.scheduler.advance(16ms);
        ride.view->render(&ride.image);
        benchmark::DoNotOptimize(ride.image.constBits());
    }
    state.counters["display_draws"] = ride.view->displayPictureDraws() - before;
}
BENCHMARK(BM_WorkoutRideSceneFrame)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

// The scene alone in the same run, for what the displays add.
void BM_WorkoutRideSceneOnly(benchmark::State& state)
{
    Ride& ride = sceneRide();
    for (auto _ : state) {
        ride.scheduler.advance(16ms);
        ride.view->scene()->render(&ride.image);
        benchmark::DoNotOptimize(ride.image.constBits());
    }
}
BENCHMARK(BM_WorkoutRideSceneOnly)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

// The frame in which a second of data lands: a new trace point and overlay sample, a new value for the view.
void BM_WorkoutRideSecondLands(benchmark::State& state)
{
    Ride& ride = sceneRide();
    for (auto _ : state) {
        ride.scheduler.advance(1s);
        ride.addSecond();
        ride.redraw();
        ride.view->render(&ride.image);
        benchmark::DoNotOptimize(ride.image.constBits());
    }
}
BENCHMARK(BM_WorkoutRideSecondLands)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

Ride& cockpitRide()
{
    static Ride* ride = new Ride(QSize(540, 960), false);
    return *ride;
}

// A cockpit frame in which a second lands.
void BM_WorkoutRideCockpitFrame(benchmark::State& state)
{
    Ride& ride = cockpitRide();
    for (auto _ : state) {
        ride.scheduler.advance(1s);
        ride.addSecond();
        ride.redraw();
        ride.view->render(&ride.image);
        benchmark::DoNotOptimize(ride.image.constBits());
    }
}
BENCHMARK(BM_WorkoutRideCockpitFrame)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

// A cockpit frame in which a second lands with new readings, as in a ride: the big figures change too.
void BM_WorkoutRideCockpitNewReadings(benchmark::State& state)
{
    Ride& ride = cockpitRide();
    int s = 0;
    for (auto _ : state) {
        ++s;
        ride.scheduler.advance(1s);
        ride.trainer.emitMetrics(
            {.power = 180 + (s * 37) % 120, .cadence = 80 + s % 15, .speedKmh = 32.4, .heartRate = 140 + s % 20});
        ride.addSecond();
        ride.redraw();
        ride.view->render(&ride.image);
        benchmark::DoNotOptimize(ride.image.constBits());
    }
}
BENCHMARK(BM_WorkoutRideCockpitNewReadings)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

// A cockpit frame with nothing new: every display from its kept picture.
void BM_WorkoutRideCockpitKeptFrame(benchmark::State& state)
{
    Ride& ride = cockpitRide();
    for (auto _ : state) {
        ride.view->render(&ride.image);
        benchmark::DoNotOptimize(ride.image.constBits());
    }
}
BENCHMARK(BM_WorkoutRideCockpitKeptFrame)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

} // namespace
