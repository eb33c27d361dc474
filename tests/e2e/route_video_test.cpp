// The route video on a real X display (Xvfb, Mesa's OpenGL) with KESTROVEL_VIDEO=force: the real libmpv player in
// its QOpenGLWidget under RouteVideoWorld. No ride page hosts the scene yet, so the world is shown in a window of
// its own; what the ride pages will add is the scene around it.
#include "core/clock.h"
#include "core/scheduler.h"
#include "mpv_video_output.h"
#include "render_output.h"
#include "ui/kit/exit_hooks.h"
#include "ui/scene/route_video_world.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrovel;

namespace {

const QString kClip = QStringLiteral(KESTROVEL_TEST_MEDIA_DIR "/circuit_short.mp4");
// The clip is three seconds of the lap at 30 km/h: 25 m.
constexpr double kClipMeters = 25.0;
constexpr int kWaitMs = 20000;

double meanLevel(const QImage& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            sum += qGray(image.pixel(x, y));
    return sum / ((image.width() / 4.0) * (image.height() / 4.0));
}

class RouteVideoOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under run_e2e.sh";
        ASSERT_TRUE(QFileInfo::exists(kClip));
        qputenv("KESTROVEL_VIDEO", "force");
    }
    void TearDown() override { qunsetenv("KESTROVEL_VIDEO"); }

    SystemClock clock;
    QtScheduler scheduler;
    ExitHooks exit{scheduler};
};

TEST_F(RouteVideoOnScreen, XvfbsSoftwareOpenGlCountsAsNoneUnlessForced)
{
    MpvVideoOutput automatic(VideoSetting::Auto);
    const QString renderer = automatic.glRenderer();
    std::printf("OpenGL renderer: %s\n", qPrintable(renderer));
    ASSERT_FALSE(renderer.isEmpty());
    EXPECT_EQ(automatic.available(), !isSoftwareRenderer(renderer));
    EXPECT_TRUE(MpvVideoOutput(videoSettingFromEnvironment()).available());
}

TEST_F(RouteVideoOnScreen, AFrameShowsWithTheRidersOverItAndTheRateFollowsTheRider)
{
    MpvVideoOutput output;
    ASSERT_TRUE(output.available());
    std::unique_ptr<VideoPlayer> made = output.createPlayer();
    ASSERT_NE(made, nullptr);
    auto* player = static_cast<MpvVideoPlayer*>(made.get());

    QWidget window;
    window.resize(960, 540);
    RouteVideoWorld world(std::move(made), kClip, {.exitHooks = &exit, .clock = &clock, .scheduler = &scheduler},
                          &window);
    std::vector<VideoFrameShown> shown;
    world.setRiderLayer([&](QPainter& painter, QSize size, const std::optional<VideoFrameShown>& video) {
        if (video)
            shown.push_back(*video);
        // A rider's stand-in: a red block in the lower middle.
        painter.fillRect(QRect(size.width() / 2 - 20, size.height() - 120, 40, 100), Qt::red);
    });
    world.setRide(30.0, 0.0, kClipMeters);
    window.show();
    world.view()->setGeometry(window.rect());

    QSignalSpy showing(&world, &RouteVideoWorld::showsVideoChanged);
    ASSERT_TRUE(showing.wait(kWaitMs)) << "no frame was drawn";
    EXPECT_TRUE(world.showsVideo());
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.back().drawnWidth, 960.0, 1.0);

    auto* view = qobject_cast<QOpenGLWidget*>(world.view());
    ASSERT_NE(view, nullptr);
    const QImage picture = view->grabFramebuffer();
    test::saveRender(picture, QStringLiteral("route_video_xvfb"));
    EXPECT_GT(meanLevel(picture), 30.0) << "the frame is not black";
    const QRgb rider = picture.pixel(picture.width() / 2, picture.height() - 70);
    EXPECT_GT(qRed(rider), 200);
    EXPECT_LT(qGreen(rider), 60);

    // The rider slows to half the filming speed: the follow step sets half the rate.
    world.setRide(15.0, 0.0, kClipMeters);
    QSignalSpy frames(player, &VideoPlayer::frameReady);
    for (int i = 0; i < 200 && std::abs(player->rate() - 0.5) > 0.02; ++i)
        frames.wait(kWaitMs);
    EXPECT_NEAR(player->rate(), 0.5, 0.02);
    EXPECT_NEAR(world.lastRate(), 0.5, 0.02);

    // The UI thread's cost of one frame with the rider layer, as the view measured it over the frames since.
    std::vector<double> costs;
    for (int i = 0; i < 30 && frames.wait(kWaitMs); ++i) {
        QSignalSpy drawn(player, &VideoPlayer::frameDrawn);
        if (drawn.wait(kWaitMs))
            costs.push_back(double(player->lastFrameCost().count()) / 1000.0);
    }
    ASSERT_FALSE(costs.empty());
    std::sort(costs.begin(), costs.end());
    std::printf("UI-thread time per video frame at 960x540 on %s: median %.2f ms over %zu frames\n",
                qPrintable(output.glRenderer()), costs[costs.size() / 2], costs.size());

    // How long a seek takes on this machine with a key frame every second.
    QSignalSpy seeked(player, &VideoPlayer::seekDone);
    QElapsedTimer seekTimer;
    seekTimer.start();
    player->seek(1.5);
    ASSERT_TRUE(seeked.wait(kWaitMs));
    std::printf("seek to 1.5 s done after %lld ms\n", static_cast<long long>(seekTimer.elapsed()));
    EXPECT_NEAR(player->positionSeconds(), 1.5, 0.2);

    // Quitting through the exit hook stops and releases the player once; the world's end then has nothing to do.
    QSignalSpy finished(&exit, &ExitHooks::finished);
    exit.requestExit();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(kWaitMs));
    EXPECT_TRUE(world.isShutDown());
}

// The ride pages lay their readouts and buttons over the scene as sibling widgets: once the video shows, they must
// still be seen over it, although the view stacked on top while it waited, see-through, for its first frame.
TEST_F(RouteVideoOnScreen, WidgetsAboveTheViewStayAboveItOnceAFrameShows)
{
    MpvVideoOutput output;
    std::unique_ptr<VideoPlayer> made = output.createPlayer();
    ASSERT_NE(made, nullptr);
    auto* player = static_cast<MpvVideoPlayer*>(made.get());

    QWidget window;
    window.resize(640, 360);
    RouteVideoWorld world(std::move(made), kClip, {.exitHooks = &exit, .clock = &clock, .scheduler = &scheduler},
                          &window);
    world.setRide(30.0, 0.0, kClipMeters);
    QWidget readout(&window);
    readout.setGeometry(20, 20, 120, 60);
    readout.setAutoFillBackground(true);
    QPalette blue = readout.palette();
    blue.setColor(QPalette::Window, Qt::blue);
    readout.setPalette(blue);
    window.show();
    world.view()->setGeometry(window.rect());
    readout.raise();

    QSignalSpy showing(&world, &RouteVideoWorld::showsVideoChanged);
    ASSERT_TRUE(showing.wait(kWaitMs)) << "no frame was drawn";
    // What the display shows, frame after frame, until the readout is seen over the video.
    QSignalSpy drawn(player, &VideoPlayer::frameDrawn);
    QImage screen;
    for (int frame = 0; frame < 30 && drawn.wait(kWaitMs); ++frame) {
        screen = window.screen()->grabWindow(window.winId()).toImage();
        if (screen.pixelColor(80, 50) == QColor(Qt::blue))
            break;
    }
    test::saveRender(screen, QStringLiteral("route_video_under_readout"));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.pixelColor(80, 50), QColor(Qt::blue)) << "the video covers the widget above it";
    EXPECT_GT(meanLevel(screen.copy(0, 120, 640, 240)), 30.0) << "no video beside the readout";
    EXPECT_NE(screen.pixelColor(400, 250), QColor(Qt::blue));
}

} // namespace
