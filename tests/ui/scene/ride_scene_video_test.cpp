#include "ui/kit/exit_hooks.h"
#include "ui/scene/ride_scene.h"
#include "ui/scene/route_video_world.h"

#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_video_player.h"
#include "loopback_wait.h"
#include "render_output.h"
#include "lap_circuit.h"

#include <QCoreApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace kestrovel {
namespace {

using namespace std::chrono_literals;

// Plain sprites: the scene's own decoding is tested elsewhere; here only where the world's frame stands matters.
SpritePictures plainPictures(const SpriteDecodeRequest& request)
{
    SpritePictures out{.ticket = request.ticket, .height = request.height, .tint = request.tint};
    const int h = request.height > 0 ? request.height : 90;
    QImage frame(std::max(1, h * 78 / 100), h, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::red);
    for (qsizetype i = 0; i < request.framePaths.size(); ++i) {
        out.frames.push_back(frame);
        out.composed.push_back(composeSpritePicture(frame, QImage(), request.tint));
    }
    return out;
}

// The ride scene over the real route video world, its player a fake on fake time: the seam both sides were written
// against, joined.
class RideSceneVideoTest : public ::testing::Test {
protected:
    ~RideSceneVideoTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    RideScene::Options options()
    {
        return RideScene::Options{
            .clock = clock,
            .scheduler = scheduler,
            .circuit = []() -> QCoro::Task<std::optional<CircuitProfile>> { co_return test::flatLapCircuit(); },
            .videoWorld = makeRouteVideoWorldFactory({.output = &output,
                                                      .displaySleep = &sleep,
                                                      .exitHooks = &exit,
                                                      .clock = &clock,
                                                      .scheduler = &scheduler}),
            .theme = test::appFontsTheme(),
            .decoder = plainPictures,
        };
    }

    FakeVideoAssets assets;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    ExitHooks exit{scheduler};
    FakeVideoOutput output{clock};
    FakeDisplaySleep sleep;
};

TEST_F(RideSceneVideoTest, ThePaintedRoadStandsInUntilTheFirstFrameThenTheVideoFollowsTheRiderAndFallsBackForGood)
{
    auto scene = std::make_unique<RideScene>(options());
    scene->resize(640, 360);
    scene->setInputs(RideSceneInputs{.speedKmh = 15.0, .distanceMeters = 0.0, .video = true});
    FakeVideoPlayer* player = output.lastPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(output.log()->opens, 1);
    EXPECT_TRUE(output.log()->openedFile.endsWith(QStringLiteral("route/route.mp4")));

    // Opened, no frame drawn yet: the scene paints the road itself.
    scene->grab();
    scheduler.runDue();
    ASSERT_TRUE(test::waitUntil([&] { return scene->riderSprites().loaded() && scene->ownSprite().loaded(); }));
    scheduler.advance(250ms);
    EXPECT_FALSE(scene->showsVideo());
    const QImage road = scene->grab().toImage();
    EXPECT_NE(road.pixelColor(320, 350), QColor(Qt::black));

    // The first frame: the video covers the scene, and half the reference speed plays at half rate.
    player->deliverFrame();
    scheduler.advance(250ms);
    EXPECT_TRUE(scene->showsVideo());
    ASSERT_FALSE(output.log()->rates.empty());
    // 0.5 for the speed, give or take the correction of at most 0.4 that closes the gap to the rider's place.
    EXPECT_GE(output.log()->rates.back(), 0.1);
    EXPECT_LE(output.log()->rates.back(), 0.9);
    EXPECT_TRUE(sleep.isHeld());
    auto* view = scene->findChild<FakeVideoView*>();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->geometry(), scene->rect());
    // The fake view draws its frame black and the scene's rider layer over it: the own cyclist stands on it.
    const QImage shown = view->grab().toImage();
    test::saveRender(shown, QStringLiteral("ride_scene_over_video"));
    EXPECT_EQ(shown.pixelColor(3, 3), QColor(Qt::black));
    const QRectF own = scene->currentFrame().own.box;
    EXPECT_EQ(shown.pixelColor(own.center().toPoint()), QColor(Qt::red));

    // A player that fails after it opened leaves the painted road for good, and the display may sleep again.
    player->fail(QStringLiteral("decoder gone"));
    scheduler.advance(250ms);
    EXPECT_FALSE(scene->showsVideo());
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(sleep.isHeld());
    if (FakeVideoPlayer* late = output.lastPlayer())
        late->deliverFrame();
    scheduler.advance(250ms);
    EXPECT_FALSE(scene->showsVideo());

    // The scene's end shuts the player down once.
    scene.reset();
    EXPECT_LE(output.log()->stops, 1);
    EXPECT_EQ(sleep.holdCalls, sleep.releaseCalls);
}

// Without the video file the factory makes no world at all; that is the route video world's own test.
TEST_F(RideSceneVideoTest, WithoutAPlayerThePaintedRoadIsAllThereIs)
{
    output.setAvailable(false);
    RideScene scene(options());
    scene.resize(320, 180);
    scene.setInputs(RideSceneInputs{.speedKmh = 30.0, .video = true});
    scheduler.advance(500ms);
    EXPECT_FALSE(scene.showsVideo());
    EXPECT_EQ(output.log()->opens, 0);
    EXPECT_EQ(sleep.holdCalls, 0);
}

} // namespace
} // namespace kestrovel
