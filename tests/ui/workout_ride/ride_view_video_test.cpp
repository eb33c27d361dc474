/*
 * Runs a RideView over the real route video world and checks which backdrop its scene shows: the
 * video when the factory yields a player, the painted road otherwise. Both tests go through
 * make(), which builds runner, recorder and view in that order, starts the ride and pushes one set
 * of metrics into the view. The fakes live in the fixture and outlive the view, so their logs can
 * still be read after it is gone. Time moves only through the fake scheduler, which shares its
 * clock with the other parts.
 */
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "fake_video_player.h"
#include "recording/session_recorder.h"
#include "render_output.h"
#include "ui/kit/exit_hooks.h"
#include "ui/scene/route_video_world.h"
#include "ui/workout_ride/ride_view.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The workout ride's live view over the real route video world, its player a fake on fake time.
class RideViewVideoTest : public ::testing::Test {
protected:
    RideViewVideoTest() { trainer.setConnectionState(TrainerConnectionState::Connected); }
    ~RideViewVideoTest() override
    {
        // The view holds a reference to the runner and the recorder holds a pointer to it, so the
        // runner goes last. Advancing the scheduler then runs what was still due within a second,
        // and the posted DeferredDelete events are sent by hand because no event loop runs here.
        view.reset();
        recorder.reset();
        runner.reset();
        scheduler.advance(1s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns void because ASSERT_TRUE needs it; a failed assertion leaves make() but not the test
    // that called it. Before a second call the view, recorder and runner must be reset in that
    // order, or assigning the new runner would destroy the one the old view still refers to.
    void make(VideoWorldFactory videoWorld)
    {
        runner = std::make_unique<WorkoutRunner>(
            trainer,
            Workout{.name = QStringLiteral("w"),
                    .intervals = {WorkoutInterval{.duration = 600s, .startFtp = 0.6, .endFtp = 0.6}}},
            kFtp, clock, scheduler);
        recorder = std::make_unique<SessionRecorder>(
            trainer, [] { return RidePosition{.speedKmh = 30, .distanceMeters = 0.0}; },
            SessionRecorder::Options{.workoutName = QStringLiteral("w"), .ftpWatts = kFtp, .runner = runner.get()},
            clock, scheduler);
        view = std::make_unique<RideView>(RideView::Options{
            .clock = clock,
            .scheduler = scheduler,
            .motion = motion,
            .runner = *runner,
            .actions = {},
            .theme = test::appFontsTheme(),
            .circuit = {},
            .decoder = [](const SpriteDecodeRequest&) { return SpritePictures{}; },
            .openSummary = [](const Workout&, int) {},
            .videoWorld = std::move(videoWorld),
        });
        view->resize(1280, 800);
        view->show();
        auto started = test::track(runner->start());
        // The start must complete without any fake time passing, since nothing advances the
        // scheduler before this check.
        ASSERT_TRUE(started.done());
        recorder->start();
        // The 15 km/h sent here is what the playback rate is measured against later: 15 / 30 gives
        // 0.5.
        trainer.emitMetrics({.power = 120, .cadence = 88, .speedKmh = 15.0, .heartRate = 131});
        // The state is taken after the metrics are emitted, so the view gets a running ride with
        // its readings in place.
        view->setState(rideViewState(*runner, *recorder, scorer, RideViewPageInputs{.ftp = kFtp}));
    }
    // The factory keeps pointers to fixture members, so it must not outlive the fixture. A null
    // video is allowed and stands for a platform with no video output.
    VideoWorldFactory factory(VideoOutput* video)
    {
        return makeRouteVideoWorldFactory(
            {.output = video, .displaySleep = &sleep, .exitHooks = &exit, .clock = &clock, .scheduler = &scheduler});
    }

    static constexpr int kFtp = 200;
    FakeVideoAssets assets;
    FakeClock clock;
    // Takes the clock by reference, so the clock must be declared first; the exit hooks below
    // depend on the scheduler in the same way.
    FakeScheduler scheduler{clock};
    ExitHooks exit{scheduler};
    FakeVideoOutput output{clock};
    FakeDisplaySleep sleep;
    FakeMotionPreference motion;
    FakeTrainer trainer;
    SegmentScorer scorer;
    std::unique_ptr<WorkoutRunner> runner;
    std::unique_ptr<SessionRecorder> recorder;
    std::unique_ptr<RideView> view;
};

TEST_F(RideViewVideoTest, TheCircuitVideoPlaysBehindTheWorkoutWhereThereIsAPlayer)
{
    make(factory(&output));
    ASSERT_TRUE(view->scene()->isVisible());
    FakeVideoPlayer* player = output.lastPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(output.log()->opens, 1);
    EXPECT_TRUE(output.log()->openedFile.endsWith(QStringLiteral("route/route.mp4")));

    // The fake player shows nothing by itself: a frame is delivered by hand, then 250 ms of fake
    // time let the view react to it.
    player->deliverFrame();
    scheduler.advance(250ms);
    EXPECT_TRUE(view->scene()->showsVideo());
    // Half the reference speed of 30 km/h, give or take the correction towards the rider's place.
    ASSERT_FALSE(output.log()->rates.empty());
    // The bounds are wide around 0.5 because the place correction may push the rate either way;
    // they rule out a stopped video and one at full reference speed.
    EXPECT_GT(output.log()->rates.back(), 0.05);
    EXPECT_LT(output.log()->rates.back(), 1.0);
    auto* videoView = view->scene()->findChild<FakeVideoView*>();
    ASSERT_TRUE(videoView);
    EXPECT_FALSE(videoView->isHidden());
    EXPECT_EQ(videoView->geometry(), view->scene()->rect());
    test::saveRender(view->grab().toImage(), QStringLiteral("workout_ride_over_video"));

    // The view's end stops the player and lets the display sleep.
    view.reset();
    // The log belongs to the output in the fixture, so it is still valid after the view has been
    // destroyed.
    EXPECT_EQ(output.log()->stops, 1);
    EXPECT_EQ(sleep.holdCalls, sleep.releaseCalls);
}

TEST_F(RideViewVideoTest, ThePaintedRoadShowsWhereThereIsNoPlayer)
{
    struct Case {
        const char* name;
        bool factory;
        bool output;
        bool available;
    };
    // Each row gets one link further: no factory at all, a factory given a null output, and an
    // output that is present but unavailable.
    const Case cases[] = {
        {"no video world", false, false, false},
        {"no video output", true, false, false},
        {"an output that makes no player", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Availability is set before make(), so it already holds when the world is built.
        output.setAvailable(c.available);
        make(c.factory ? factory(c.output ? &output : nullptr) : VideoWorldFactory{});
        scheduler.advance(500ms);
        EXPECT_FALSE(view->scene()->showsVideo());
        EXPECT_EQ(view->scene()->findChild<FakeVideoView*>(), nullptr);
        // The log and the sleep counters are shared by all three cases, so zero here also covers
        // the cases before this one.
        EXPECT_EQ(output.log()->opens, 0);
        EXPECT_EQ(sleep.holdCalls, 0);
        // The painted road fills the scene: its sky and road, not a black video frame.
        const QImage scene = view->scene()->grab().toImage();
        EXPECT_NE(scene.pixelColor(scene.width() / 2, scene.height() - 4), QColor(Qt::black));
        EXPECT_NE(scene.pixelColor(4, 4), QColor(Qt::black));
        // Clears the ride in dependency order so that the next make() starts from empty pointers.
        view.reset();
        recorder.reset();
        runner.reset();
    }
}

} // namespace
