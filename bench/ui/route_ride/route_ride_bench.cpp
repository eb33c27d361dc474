// The route ride's view over a model that rode 100 minutes on fake time. The services are real but local: a store in
// memory and an account that is signed out, so no request leaves the process. The scene's frame ticker runs on the
// fake scheduler, so a 16 ms step of fake time moves the road by one frame without touching the displays.

#include "backend/account_controller.h"
#include "backend/medal_sync.h"
#include "backend/signed_in_client.h"
#include "backend/sync_service.h"
#include "companion/companion_channel.h"
#include "data/app_database.h"
#include "data/medal_repository.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "fake_clock.h"
#include "fake_keychain.h"
#include "fake_network_reachability.h"
#include "fake_scheduler.h"
#include "fake_share_service.h"
#include "fake_trainer.h"
#include "ride/ride_store.h"
#include "routes/route_ride_controller.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/ride/broadcast_cluster.h"
#include "ui/route_ride/route_ride_model.h"
#include "ui/route_ride/route_ride_view.h"

#include <QImage>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const Theme& theme()
{
    static const Theme t = appTheme(loadAppFonts());
    return t;
}

class SilentChannel final : public CompanionChannel {
public:
    bool isSignedIn() const override { return false; }
    QCoro::Task<> publishState(Json) override { co_return; }
    QCoro::Task<RideCommandBatch> takeCommands() override { co_return RideCommandBatch{}; }
};

// A 30 km loop that climbs 1.5 km at 7 % every 5 km, so a climb is never far.
CourseRoute hillyLoop()
{
    CourseRoute route{.name = QStringLiteral("Colinas"), .points = {}, .loop = true};
    double elevation = 200;
    for (double d = 0; d <= 30000; d += 50) {
        route.points.push_back({.distanceMeters = d, .elevationMeters = elevation});
        const double inBlock = std::fmod(d, 5000);
        elevation += inBlock < 1500 ? 3.5 : (inBlock < 3000 ? -3.5 : 0.0);
    }
    return route;
}

class Ride {
public:
    explicit Ride(QSize size)
    {
        trainer.setConnectionState(TrainerConnectionState::Connected);
        model = std::make_unique<RouteRideModel>(
            trainer,
            RouteRideModel::Ride{
                .route = hillyLoop(),
                .profile = CyclistProfile{.id = QStringLiteral("p"), .name = QStringLiteral("Bea"), .ftpWatts = 250},
                .worldId = std::nullopt},
            RouteRideEngineServices{
                .store = std::make_shared<AppRideStore>(AppRideStore::Services{.sessions = sessions,
                                                                               .sync = sync,
                                                                               .medals = medals,
                                                                               .medalSync = medalSync,
                                                                               .share = share,
                                                                               .exportFolder = QString(),
                                                                               .keepFolder = QString()},
                                                        QStringLiteral("p")),
                .accounts = accounts,
                .companion = &channel,
                .presenceBaseUrl = std::nullopt,
                .clock = clock,
                .scheduler = scheduler},
            RouteRideModel::Hooks{});
        model->open();
        view = std::make_unique<RouteRideView>(RouteRideView::Options{
            .clock = clock,
            .scheduler = scheduler,
            .model = *model,
            .theme = theme(),
            .circuit = {},
            .videoWorld = {},
        });
        QObject::connect(model.get(), &Observable::changed, view.get(), &RouteRideView::refresh);
        view->resize(size);
        view->show();
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);

        model->start();
        for (const MetricKey key : kMetricKeys)
            model->selectMetric(key);
        // 100 minutes of noisy readings: the window is full.
        for (int half = 0; half < 2 * 6000; ++half)
            step(500ms);
        view->render(&image);
        scheduler.runDue();
        const bool loaded = QTest::qWaitFor([&] { return view->scene()->ownSprite().loaded(); }, 20000);
        if (!loaded)
            std::fprintf(stderr, "The sprites did not load; the frames are drawn without them.\n");
        view->render(&image);
    }

    void step(Millis span)
    {
        ++m_steps;
        const double s = m_steps / 2.0;
        trainer.emitMetrics({.power = int(std::lround(230 + 60 * std::sin(s / 7.0) + 25 * std::sin(s * 1.7))),
                             .cadence = int(std::lround(90 + 6 * std::sin(s / 3.0))),
                             .speedKmh = 32.0,
                             .heartRate = int(std::lround(150 + 8 * std::sin(s / 50.0)))});
        scheduler.advance(span);
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
    AppDatabase database{QStringLiteral(":memory:")};
    SessionRepository sessions{database, clock};
    MedalRepository medals{database, clock};
    ProfileRepository profiles{database, clock};
    FakeKeychain keychain;
    AccountController accounts{
        keychain, scheduler, {.baseUrl = QStringLiteral("http://127.0.0.1:9"), .legacyFile = {}}};
    FakeNetworkReachability network;
    SyncService sync{sessions, accounts, network, scheduler};
    MedalSync medalSync{medals, profiles, sessions, SignedInClient(accounts), clock};
    FakeShareService share;
    SilentChannel channel;
    std::unique_ptr<RouteRideModel> model;
    std::unique_ptr<RouteRideView> view;
    QImage image;
    long long m_steps = 0;
};

// Made once and never destroyed: the application, which its widgets need, goes before static objects would.
Ride& ride()
{
    static Ride* made = new Ride(QSize(1920, 1080));
    return *made;
}

// The whole view when only the road moved: one frame of fake time, no new values.
void BM_RouteRideSceneFrame(benchmark::State& state)
{
    Ride& r = ride();
    const int before = r.view->displayPictureDraws();
    for (auto _ : state) {
        r.scheduler.advance(16ms);
        r.view->render(&r.image);
        benchmark::DoNotOptimize(r.image.constBits());
    }
    state.counters["display_draws"] = r.view->displayPictureDraws() - before;
    state.counters["climb"] = r.view->climbPanel()->isVisibleTo(r.view.get()) ? 1 : 0;
    state.counters["overlay_lines"] = double(r.view->strip()->frame().overlay.series.size());
}
BENCHMARK(BM_RouteRideSceneFrame)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

// The scene alone in the same run, for what the displays add.
void BM_RouteRideSceneOnly(benchmark::State& state)
{
    Ride& r = ride();
    for (auto _ : state) {
        r.scheduler.advance(16ms);
        r.view->scene()->render(&r.image);
        benchmark::DoNotOptimize(r.image.constBits());
    }
}
BENCHMARK(BM_RouteRideSceneOnly)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

// The frame in which a second of data lands: two controller steps and the sampler, then a frame.
void BM_RouteRideSecondLands(benchmark::State& state)
{
    Ride& r = ride();
    for (auto _ : state) {
        r.step(500ms);
        r.step(500ms);
        r.view->render(&r.image);
        benchmark::DoNotOptimize(r.image.constBits());
    }
}
BENCHMARK(BM_RouteRideSecondLands)->Unit(benchmark::kMillisecond)->Repetitions(12)->ReportAggregatesOnly(true);

} // namespace
