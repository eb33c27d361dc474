/*
 * Drives the route video world against a fake player, clock and scheduler, so playback is checked
 * without real decoding or waiting. Two pure functions are tested first: the rate from speed and
 * lag, and the lag on a looping video. The fixture then builds a world around a fake player, feeds
 * it the ride with setRide and advances fake time by one follow interval; the follow step then
 * pauses, changes the rate or seeks. Results are read from the output's log and from the counters
 * for display sleep and exit steps, which outlive the player and so can still be checked after a
 * shutdown.
 */
#include "fake_scheduler.h"
#include "fake_video_player.h"
#include "ui/kit/exit_hooks.h"
#include "ui/scene/route_video_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

TEST(FollowRate, FollowsTheSpeedAndClosesSmallGapsWithinItsLimits)
{
    struct Case {
        double speedKmh;
        double lag;
        double rate;
    };
    const Case cases[] = {
        {30.0, 0.0, 1.0}, {15.0, 0.0, 0.5},  {30.0, 1.0, 1.25}, {30.0, -1.0, 0.75}, {0.5, 0.0, 0.05}, {150.0, 0.0, 4.0},
        {30.0, 3.0, 1.4}, {30.0, -3.0, 0.6}, {120.0, 3.0, 4.0}, {0.0, -3.0, 0.05},  {NAN, 0.0, 0.05}, {30.0, NAN, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(followRate(c.speedKmh, c.lag), c.rate, 1e-12) << c.speedKmh << " km/h, lag " << c.lag;
}

// A positive lag means the video is behind the rider and must catch up. For target 10 and position
// 170 of 180 s the plain difference is -160, which one loop turns into 20. Both half-way cases, 90
// and -90, come out as 90, so the tie has one fixed sign. A duration of zero or less has no loop
// to measure and gives 0.
TEST(VideoLagSeconds, TakesTheShortWayRoundTheLoop)
{
    struct Case {
        double target;
        double position;
        double duration;
        double lag;
    };
    const Case cases[] = {
        {10.0, 170.0, 180.0, 20.0},                              // ahead across the seam, not 160 s back
        {170.0, 10.0, 180.0, -20.0},                             // behind across the seam
        {50.0, 47.0, 180.0, 3.0},    {100.0, 10.0, 180.0, 90.0}, // exactly half way counts as behind
        {10.0, 100.0, 180.0, 90.0},  {5.0, 5.0, 180.0, 0.0},     {10.0, 170.0, 0.0, 0.0},
        {10.0, 170.0, -5.0, 0.0},    {370.0, 10.0, 180.0, 0.0}, // targets beyond one loop wrap
    };
    for (const Case& c : cases)
        EXPECT_NEAR(videoLagSeconds(c.target, c.position, c.duration), c.lag, 1e-9)
            << c.target << " vs " << c.position << " of " << c.duration;
}

class RouteVideoWorldTest : public ::testing::Test {
protected:
    RouteVideoWorldTest() { parent.resize(640, 360); }
    // Runs the pending deleteLater calls by hand, as no event loop runs here. The destructor body
    // comes before the members are destroyed, so objects deleted now can still reach the parent
    // widget, the output and the scheduler.
    ~RouteVideoWorldTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The world takes over the player, so the raw pointer kept in the fixture is good only until
    // that world shuts its player down or another call replaces it.
    std::unique_ptr<RouteVideoWorld> makeWorld(const QString& file = QStringLiteral("/videos/route.mp4"))
    {
        auto world = std::make_unique<RouteVideoWorld>(output.createPlayer(), file, services(), &parent);
        player = output.lastPlayer();
        return world;
    }
    RouteVideoServices services()
    {
        return {
            .output = &output, .displaySleep = &sleep, .exitHooks = &exit, .clock = &clock, .scheduler = &scheduler};
    }
    // One follow interval of fake time, enough for a single follow step. A playing video moves on
    // by the same time, which the position tests allow for.
    void step() { scheduler.advance(RouteVideoWorld::kFollowInterval); }

    // Declaration order matters: the scheduler refers to the clock, and the exit hooks to the
    // scheduler, so each must be built before its user and destroyed after it.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    ExitHooks exit{scheduler};
    FakeVideoOutput output{clock};
    FakeDisplaySleep sleep;
    QWidget parent;
    FakeVideoPlayer* player = nullptr;
};

// A lap length of 0 leaves no place to compare with, so the rate comes from the speed alone: 15 /
// 30 is exactly 0.5.
TEST_F(RouteVideoWorldTest, OpensTheFileAndPlaysAtTheRateOfTheRiderSpeed)
{
    auto world = makeWorld();
    EXPECT_EQ(output.log()->openedFile, QStringLiteral("/videos/route.mp4"));
    world->setRide(15.0, 0.0, 0.0);
    step();
    ASSERT_EQ(output.log()->rates.size(), 1u);
    EXPECT_DOUBLE_EQ(output.log()->rates.back(), 0.5);
    EXPECT_TRUE(player->isPlaying());
}

// The limit itself counts as riding. At 0.5 km/h the plain rate would be about 0.017, so the
// lowest rate of 0.05 is sent; below the limit the video is paused and no rate goes out.
TEST_F(RouteVideoWorldTest, PausesBelowHalfAKilometreAnHourAndPlaysAgainAbove)
{
    auto world = makeWorld();
    world->setRide(0.4, 0.0, 0.0);
    step();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(output.log()->rates.empty());

    world->setRide(0.5, 0.0, 0.0);
    step();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_EQ(output.log()->rates.size(), 1u);
    EXPECT_DOUBLE_EQ(output.log()->rates.back(), 0.05);
}

TEST_F(RouteVideoWorldTest, RateChangesBelowOneHundredthAreNotSent)
{
    struct Case {
        double speedKmh;
        bool sent;
    };
    // From the starting rate of 1.000: 1.009 stays, 1.010 goes out.
    const Case cases[] = {{30.27, false}, {30.3, true}};
    for (const Case& c : cases) {
        auto world = makeWorld();
        // The log belongs to the output and collects over all worlds of the loop, so the previous
        // case's rates must go first.
        output.log()->rates.clear();
        world->setRide(c.speedKmh, 0.0, 0.0);
        step();
        EXPECT_EQ(!output.log()->rates.empty(), c.sent) << c.speedKmh;
        // A withheld change leaves lastRate at the value last sent, so small changes add up
        // against it until they reach a hundredth.
        EXPECT_DOUBLE_EQ(world->lastRate(), c.sent ? followRate(c.speedKmh, 0.0) : 1.0);
    }
}

TEST_F(RouteVideoWorldTest, SeeksOnlyBeyondThreeSecondsOfDriftTheShortWayRound)
{
    // A 180 s video over a 1,800 m lap: 10 m of lap is 1 s of video.
    struct Case {
        const char* name;
        double position;
        double distance;
        std::vector<double> seeks;
    };
    // 100 m is 10 s of video, 20 s ahead of 170 across the seam, so the seek goes to 10. Three
    // laps and 540 m wrap to 54 s, 7 s ahead of 47. Lags of exactly 3 s and of 1 s are left to the
    // rate.
    const Case cases[] = {
        {"ahead across the seam", 170.0, 100.0, {10.0}},
        {"exactly 3 s behind", 47.0, 500.0, {}},
        {"beyond the lap", 47.0, 1800.0 * 3 + 500.0 + 40.0, {54.0}},
        {"a little behind", 49.0, 500.0, {}},
    };
    for (const Case& c : cases) {
        auto world = makeWorld();
        output.log()->seeks.clear();
        // Starts a quarter of a second early because the video plays on during the step and
        // reaches the case's position just when the lag is measured.
        player->setPosition(c.position - 0.25);
        world->setRide(30.0, c.distance, 1800.0);
        step();
        EXPECT_EQ(output.log()->seeks, c.seeks) << c.name;
    }
}

TEST_F(RouteVideoWorldTest, ExactlyThreeSecondsBehindPlaysFasterInsteadOfSeeking)
{
    auto world = makeWorld();
    player->setPosition(47.0 - 0.25);
    world->setRide(30.0, 500.0, 1800.0);
    step();
    ASSERT_TRUE(output.log()->seeks.empty());
    ASSERT_EQ(output.log()->rates.size(), 1u);
    // The lag of 3 s would add 0.75 to the rate of 1, but the correction stops at 0.4.
    EXPECT_DOUBLE_EQ(output.log()->rates.back(), 1.4);
}

TEST_F(RouteVideoWorldTest, NoNewSeekWhileOneIsUnderWay)
{
    auto world = makeWorld();
    player->setPosition(100.0);
    world->setRide(30.0, 100.0, 1800.0);
    step();
    ASSERT_EQ(output.log()->seeks.size(), 1u);
    // A slow player: the position still reads the old place for several steps.
    for (int i = 0; i < 4; ++i)
        step();
    EXPECT_EQ(output.log()->seeks.size(), 1u);
    EXPECT_TRUE(player->seekPending());

    player->completeSeek();
    // The seek landed at 10 s and the video plays on for one step, so 102.5 m, which is 10.25 s,
    // matches it.
    world->setRide(30.0, 102.5, 1800.0);
    step();
    EXPECT_EQ(output.log()->seeks.size(), 1u) << "in step once the seek is done";
    world->setRide(30.0, 1000.0, 1800.0);
    step();
    EXPECT_EQ(output.log()->seeks.size(), 2u) << "a new drift seeks again";
}

TEST_F(RouteVideoWorldTest, ThePaintedRoadStaysUntilTheFirstFrameIsDrawn)
{
    auto world = makeWorld();
    QSignalSpy shown(world.get(), &RouteVideoWorld::showsVideoChanged);
    world->setRide(30.0, 0.0, 1800.0);
    step();
    int riderLayers = 0;
    // Counts the calls of the rider layer: the view must not call it before a frame has been
    // drawn.
    world->setRiderLayer([&](QPainter&, QSize, const std::optional<VideoFrameShown>&) { ++riderLayers; });
    QImage image(world->view()->size(), QImage::Format_RGB32);
    world->view()->render(&image);
    EXPECT_FALSE(world->showsVideo());
    EXPECT_EQ(riderLayers, 0) << "the scene draws its riders over its own road";

    player->deliverFrame();
    EXPECT_TRUE(world->showsVideo());
    EXPECT_EQ(shown.count(), 1);
    world->view()->render(&image);
    EXPECT_EQ(riderLayers, 1);
}

TEST_F(RouteVideoWorldTest, AFailureAfterOpeningFallsBackForGood)
{
    struct Case {
        const char* name;
        bool frameFirst;
    };
    for (const Case c : {Case{"before any frame", false}, Case{"after frames", true}}) {
        auto world = makeWorld();
        world->setRide(30.0, 0.0, 1800.0);
        step();
        if (c.frameFirst)
            player->deliverFrame();
        // The log counts over both cases, so the stop is measured against the count before the
        // failure.
        const int stopsBefore = output.log()->stops;
        player->fail(QStringLiteral("end of file with an error"));
        EXPECT_TRUE(world->hasFallenBack()) << c.name;
        EXPECT_FALSE(world->showsVideo()) << c.name;
        EXPECT_TRUE(!world->view() || world->view()->isHidden()) << c.name;
        EXPECT_EQ(output.log()->stops, stopsBefore + 1) << c.name;
        EXPECT_FALSE(sleep.isHeld()) << c.name;

        const size_t ratesBefore = output.log()->rates.size();
        world->setRide(10.0, 500.0, 1800.0);
        step();
        step();
        EXPECT_EQ(output.log()->rates.size(), ratesBefore) << c.name << ": no follow step after the fallback";
        // An empty scheduler shows that the follow timer itself is gone, not just that its steps
        // do nothing.
        EXPECT_EQ(scheduler.pendingCount(), 0) << c.name;
    }
}

// A world without a file or player must leave nothing behind: no opened player, no timer and no
// exit step.
TEST_F(RouteVideoWorldTest, NoFileOrNoPlayerFallsBackAtOnce)
{
    RouteVideoWorld noFile(output.createPlayer(), QString(), services(), &parent);
    EXPECT_TRUE(noFile.hasFallenBack());
    EXPECT_EQ(noFile.view(), nullptr);
    RouteVideoWorld noPlayer(nullptr, QStringLiteral("/videos/route.mp4"), services(), &parent);
    EXPECT_TRUE(noPlayer.hasFallenBack());
    EXPECT_EQ(output.log()->opens, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_EQ(exit.stepCount(), 0);
}

TEST_F(RouteVideoWorldTest, ShutsThePlayerDownOnceForTheQuitAndTheViewEnd)
{
    auto world = makeWorld();
    world->setRide(30.0, 0.0, 1800.0);
    step();
    EXPECT_EQ(exit.stepCount(), 1);

    exit.requestExit();
    scheduler.runDue();
    EXPECT_TRUE(world->isShutDown());
    EXPECT_EQ(output.log()->stops, 1);
    EXPECT_EQ(output.log()->destroyed, 1);

    // Destroying a world that the quit has already shut down must not stop or destroy the player
    // again.
    world.reset();
    EXPECT_EQ(output.log()->stops, 1);
    EXPECT_EQ(output.log()->destroyed, 1);
}

TEST_F(RouteVideoWorldTest, TheViewEndShutsDownAndDropsTheExitStep)
{
    auto world = makeWorld();
    step();
    world.reset();
    EXPECT_EQ(output.log()->stops, 1);
    EXPECT_EQ(output.log()->destroyed, 1);
    // The exit step must go with the world, or a later quit would call into a destroyed object.
    EXPECT_EQ(exit.stepCount(), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(RouteVideoWorldTest, TheDisplayIsHeldOnlyWhilePlayingAndNeverTwice)
{
    auto world = makeWorld();
    EXPECT_TRUE(sleep.isHeld()) << "opening starts the playback";
    world->setRide(30.0, 0.0, 1800.0);
    step();
    step();
    // Opening already took the hold, so later steps that find the video playing must not take
    // another.
    EXPECT_EQ(sleep.holdCalls, 1);

    world->setRide(0.0, 0.0, 1800.0);
    step();
    EXPECT_FALSE(sleep.isHeld()) << "paused";
    world->setRide(20.0, 0.0, 1800.0);
    step();
    EXPECT_TRUE(sleep.isHeld());
    EXPECT_EQ(sleep.holdCalls, 2);

    world.reset();
    EXPECT_FALSE(sleep.isHeld()) << "released at the end";
    EXPECT_EQ(sleep.holdCalls, sleep.releaseCalls);
}

TEST_F(RouteVideoWorldTest, TheDisplayIsReleasedOnTheQuitAndOnAFallback)
{
    {
        auto world = makeWorld();
        exit.requestExit();
        scheduler.runDue();
        EXPECT_FALSE(sleep.isHeld());
    }
    // Equal counts after the world's end show that its destruction did not release a second time
    // what the quit had released.
    EXPECT_EQ(sleep.holdCalls, sleep.releaseCalls);
    auto world = makeWorld();
    EXPECT_TRUE(sleep.isHeld());
    player->fail(QStringLiteral("no video"));
    EXPECT_FALSE(sleep.isHeld());
    EXPECT_EQ(sleep.holdCalls, sleep.releaseCalls);
}

// Only the hidden state pauses, not the mere loss of focus. The return just lifts the block; the
// next follow step restarts playback, as it alone weighs the speed too.
TEST_F(RouteVideoWorldTest, AHiddenWindowPausesTheVideoAndKeepsItPausedUntilBack)
{
    auto world = makeWorld();
    world->setRide(30.0, 0.0, 1800.0);
    step();
    world->setApplicationState(Qt::ApplicationInactive);
    EXPECT_TRUE(player->isPlaying()) << "another window took the focus: the video goes on";

    world->setApplicationState(Qt::ApplicationHidden);
    EXPECT_FALSE(player->isPlaying());
    step();
    step();
    EXPECT_FALSE(player->isPlaying()) << "the follow step leaves a hidden window's video paused";
    EXPECT_FALSE(sleep.isHeld());

    world->setApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(player->isPlaying()) << "not resumed by the return itself";
    step();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(sleep.isHeld());
}

// The place told is that of the frame, not of the rider: 90 s of 180 s is half of the 1,800 m lap,
// so 900 m, although the ride stands at 0. No step runs here, as it would seek the video back to
// the rider.
TEST_F(RouteVideoWorldTest, TheRiderLayerIsToldTheLapPlaceOfTheFrameAndItsDrawnWidth)
{
    auto world = makeWorld();
    std::optional<VideoFrameShown> told;
    QSize toldSize;
    world->setRiderLayer([&](QPainter&, QSize size, const std::optional<VideoFrameShown>& video) {
        told = video;
        toldSize = size;
    });
    world->setRide(30.0, 0.0, 1800.0);
    player->setPosition(90.0);
    player->deliverFrame();

    struct Case {
        QSize box;
        double drawnWidth;
    };
    // 16:9 video: a box taller than that is filled by a wider picture, cropped at the sides.
    for (const Case c :
         {Case{QSize(640, 360), 640.0}, Case{QSize(400, 400), 400.0 * 16.0 / 9.0}, Case{QSize(1000, 300), 1000.0}}) {
        world->view()->resize(c.box);
        QImage image(c.box, QImage::Format_RGB32);
        world->view()->render(&image);
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(toldSize, c.box);
        // The drawn width is the larger of the box width and its height times 16/9. For 1000 x 300
        // the height asks for only 533, so the width of 1000 stands and the picture is cropped in
        // height.
        EXPECT_NEAR(told->drawnWidth, c.drawnWidth, 1e-9);
        EXPECT_NEAR(told->lapDistanceMeters, 900.0, 1e-6);
    }
}

TEST_F(RouteVideoWorldTest, TheFactoryGivesNoneWithoutAPlayerOrAFile)
{
    QTemporaryDir assets;
    ASSERT_TRUE(QDir(assets.path()).mkpath(QStringLiteral("route")));
    const QByteArray previous = qgetenv("KESTROVEL_ASSETS_DIR");
    qputenv("KESTROVEL_ASSETS_DIR", assets.path().toUtf8());

    output.setAvailable(false);
    EXPECT_EQ(makeRouteVideoWorldFactory(services())(&parent), nullptr);
    output.setAvailable(true);
    RouteVideoServices noOutput = services();
    noOutput.output = nullptr;
    EXPECT_EQ(makeRouteVideoWorldFactory(noOutput)(&parent), nullptr);

    // An empty file is enough, since the fake player decodes nothing.
    QFile video(assets.filePath(QStringLiteral("route/route.mp4")));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.close();
    std::unique_ptr<VideoWorld> world = makeRouteVideoWorldFactory(services())(&parent);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(output.log()->openedFile, QDir::cleanPath(video.fileName()));
    world.reset();
    // A variable that was not set before is removed again, so later tests in the same process find
    // the environment as it was.
    if (previous.isNull())
        qunsetenv("KESTROVEL_ASSETS_DIR");
    else
        qputenv("KESTROVEL_ASSETS_DIR", previous);
}

} // namespace
