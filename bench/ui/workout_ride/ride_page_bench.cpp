// The workout ride page's own work for one recorded second three hours into a ride (the overlay sampler, scoring
// and tracing, the in-ride medal check, the published ride state and the live view's inputs), and one frame of the
// completion view at 1920 x 1080 once its badge has settled.

#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "platform/motion_preference.h"
#include "ride/ride_store.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/workout_ride/completion_view.h"
#include "ui/workout_ride/ride_screen_model.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Measures a ride model and a completion view built on fakes, so their clock moves only when the
// code advances it. The ride fixture starts the model and feeds it three hours of trainer readings
// before timing begins; each timed pass then adds one more second and reads back the state and the
// view inputs. The completion benchmark skips the ride: it fills in a session and star scores by
// hand, advances the clock once, and times repeated renders of that same moment.
class FullMotion final : public MotionPreference {
public:
    bool reducedMotion() const override { return false; }
};

// Sixteen blocks of 900 s make 14,400 s, four hours, so the workout outlasts the three ridden
// hours and the 200 timed seconds.
Workout longWorkout()
{
    Workout w{.name = QStringLiteral("Fondo largo")};
    for (int i = 0; i < 16; ++i) {
        const double ftp = i % 2 ? 0.6 : 0.85;
        w.intervals.push_back({.duration = 900s, .startFtp = ftp, .endFtp = ftp});
    }
    return w;
}

// Runs to its end without suspending, so a caller awaiting it goes on at once and no event loop is
// needed.
QCoro::Task<> nothing()
{
    co_return;
}

QCoro::Task<QList<SessionSummary>> noRides()
{
    co_return QList<SessionSummary>{};
}

QCoro::Task<QList<MedalGrant>> noMedals()
{
    co_return QList<MedalGrant>{};
}

// Stores nothing; the rider has no rides or medals yet.
class NoStore final : public RideStore {
public:
    QCoro::Task<> save(RecordedSession) override { return nothing(); }
    void sync() override { }
    QCoro::Task<QList<SessionSummary>> history() override { return noRides(); }
    QCoro::Task<QList<MedalGrant>> granted() override { return noMedals(); }
    RideMedalStore medals() override
    {
        // Neither lambda captures the store, so the callbacks do not depend on its lifetime.
        return {.unlock = [](MedalGrant) { return nothing(); }, .push = [] { return nothing(); }};
    }
    QCoro::Task<> exportFit(RecordedSession) override { return nothing(); }
    QCoro::Task<QString> keepFit(RecordedSession) override { co_return QString(); }
};

struct ThreeHourRide {
    ThreeHourRide()
    {
        trainer.setConnectionState(TrainerConnectionState::Connected);
        model = std::make_unique<RideScreenModel>(RideScreenModel::Options{
            .trainer = trainer,
            .workout = longWorkout(),
            .profile = CyclistProfile{.id = QStringLiteral("p"), .name = QStringLiteral("Ana"), .ftpWatts = 250},
            .store = std::make_shared<NoStore>(),
            .companion = nullptr,
            .clock = clock,
            .scheduler = scheduler,
        });
        model->begin();
        model->selectMetric(MetricKey::Power);
        // The model is passed as a parameter because a coroutine copies its parameters into its
        // frame, whereas captures would die with the temporary lambda at the end of this
        // statement.
        [](RideScreenModel* m) -> QCoro::Task<> { co_await m->start(); }(model.get());
        for (int s = 0; s < 3 * 3600; ++s)
            second(s);
    }
    void second(int s)
    {
        // The reading goes out before the clock moves, so work falling due in that second sees it.
        // Power cycles from 180 to 219 W: second 45 gives 185.
        trainer.emitMetrics({.power = 180 + s % 40, .cadence = 90, .speedKmh = 31.0, .heartRate = 140});
        scheduler.advance(1s);
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
    // Declared last and so destroyed first, while the trainer, clock and scheduler it was given
    // still exist.
    std::unique_ptr<RideScreenModel> model;
};

void BM_RidePageSecondAtHourThree(benchmark::State& state)
{
    ThreeHourRide ride;
    // Setup fed seconds 0 to 10,799, so the count carries on at 10,800 without a gap.
    int s = 3 * 3600;
    std::size_t bytes = 0;
    for (auto _ : state) {
        ride.second(s++);
        // What the bridge publishes and the live view is handed each second.
        bytes += ride.model->rideState().size();
        benchmark::DoNotOptimize(ride.model->pageInputs());
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["samples"] = double(ride.model->recorder()->samples().size());
}
// A fixed count keeps every repetition at the same ride length, ending after 11,000 seconds; each
// repetition builds its own ride.
BENCHMARK(BM_RidePageSecondAtHourThree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CompletionViewFrame(benchmark::State& state)
{
    // Static, so repetitions share one theme and the fonts load once.
    static const Theme theme = appTheme(loadAppFonts());
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FullMotion motion;
    RecordedSession session{.id = QStringLiteral("r"), .duration = 4500s, .ftpWatts = 250};
    for (int i = 1; i <= 4500; ++i)
        session.samples.push_back({.elapsed = std::chrono::seconds(i), .power = 200 + i % 30, .heartRate = 140});
    SegmentScorer scorer;
    // Segments 0, 3, 6 and 9 turn grey and the other six gold.
    for (int i = 0; i < 10; ++i)
        scorer.setStar(i, i % 3 ? SegmentStar::Gold : SegmentStar::Grey);
    Workout workout = longWorkout();
    CompletionView view({.clock = clock, .scheduler = scheduler, .motion = motion, .theme = theme},
                        completionContent(session, scorer, workout, false));
    view.resize(1920, 1080);
    scheduler.advance(1s);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CompletionViewFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
