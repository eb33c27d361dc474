#include "ui/scene/ride_scene.h"

#include "multiplayer/bot_pack.h"
#include "ui/scene/ride_scene_painter.h"
#include "ui/scene/scene_painter.h"

#include "fake_clock.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "paint_counter.h"
#include "render_output.h"
#include "lap_circuit.h"

#include <QApplication>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace kestrovel {
namespace {

using namespace std::chrono_literals;
using test::near;
using test::over;
using test::PaintCounter;
using test::probe;

const QColor kBody(0xC0, 0x30, 0x30);
const QColor kTyre(0x10, 0x10, 0x10);
const QColor kVideo(0x20, 0x40, 0xA0);

// Decodes instantly into plain pictures of the asked height, 0.78 as wide: the body in one colour and the tyre in
// the bottom rows, touching the last one. Counts the decodes that ran on the UI thread.
struct PlainDecoder {
    std::shared_ptr<std::atomic<int>> onUiThread = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    // Taken when the test starts: a decode still running on the pool as the test program ends must not reach for
    // the application object.
    QThread* uiThread = QThread::currentThread();

    SpritePictures operator()(const SpriteDecodeRequest& request) const
    {
        ++*runs;
        if (QThread::currentThread() == uiThread)
            ++*onUiThread;
        SpritePictures out{.ticket = request.ticket, .height = request.height, .tint = request.tint};
        const int h = request.height > 0 ? request.height : 360;
        const int w = std::max(1, int(std::lround(h * 0.78)));
        for (qsizetype i = 0; i < request.framePaths.size(); ++i) {
            QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
            frame.fill(kBody);
            QPainter(&frame).fillRect(0, h - std::max(2, h / 10), w, std::max(2, h / 10), kTyre);
            out.frames.push_back(frame);
            QImage jersey;
            if (i < request.jerseyPaths.size()) {
                jersey = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
                jersey.fill(Qt::transparent);
                out.jersey.push_back(jersey);
            }
            out.composed.push_back(composeSpritePicture(frame, jersey, request.tint));
        }
        return out;
    }
};

// The circuit video as a plain colour: its view is see-through until it shows a frame, as the player's is, then fills
// itself and calls the scene's rider layer over it.
class FakeVideoWorld : public VideoWorld {
public:
    class View : public QWidget {
    public:
        View(FakeVideoWorld& world, QWidget* parent) : QWidget(parent), m_world(world) { }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            if (!m_world.shows)
                return;
            QPainter p(this);
            p.fillRect(rect(), kVideo);
            if (m_world.layer)
                m_world.layer(p, size(), m_world.shown);
        }

    private:
        FakeVideoWorld& m_world;
    };

    explicit FakeVideoWorld(QWidget* parent) : m_view(new View(*this, parent)) { }
    ~FakeVideoWorld() override { delete m_view; }

    QWidget* view() override { return m_view; }
    void setRide(double speedKmh, double distanceMeters, double lapMeters) override
    {
        ++rides;
        lastSpeed = speedKmh;
        lastDistance = distanceMeters;
        lastLap = lapMeters;
    }
    void setRiderLayer(RiderLayerPainter painter) override { layer = std::move(painter); }
    bool showsVideo() const override { return shows; }
    bool hasFallenBack() const override { return fellBack; }
    void repaint() override { ++repaints; }

    View* m_view;
    RiderLayerPainter layer;
    VideoFrameShown shown{.drawnWidth = 0.0, .lapDistanceMeters = 0.0};
    bool shows = false;
    bool fellBack = false;
    int rides = 0;
    int repaints = 0;
    double lastSpeed = -1.0;
    double lastDistance = -1.0;
    double lastLap = -1.0;
};

class RideSceneTest : public ::testing::Test {
protected:
    RideScene::Options options(bool withVideo = false)
    {
        RideScene::Options o{
            .clock = clock, .scheduler = scheduler, .theme = test::appFontsTheme(), .decoder = decoder};
        if (withVideo) {
            o.circuit = [this]() -> QCoro::Task<std::optional<CircuitProfile>> {
                ++circuitAsks;
                co_return test::flatLapCircuit();
            };
            o.videoWorld = [this](QWidget* parent) -> std::unique_ptr<VideoWorld> {
                ++factoryCalls;
                auto world = std::make_unique<FakeVideoWorld>(parent);
                video = world.get();
                return world;
            };
        }
        return o;
    }

    // Paints once, lets the decode that the frame asked for start, and waits for every picture.
    void loadSprites(RideScene& scene)
    {
        scene.grab();
        scheduler.runDue();
        ASSERT_TRUE(test::waitUntil([&] { return scene.riderSprites().loaded() && scene.ownSprite().loaded(); }));
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    PlainDecoder decoder;
    FakeVideoWorld* video = nullptr;
    int circuitAsks = 0;
    int factoryCalls = 0;
};

TEST_F(RideSceneTest, IntegratesTheSpeedOnFakeTimeAndClampsAStall)
{
    RideScene scene(options());
    scene.setInputs(RideSceneInputs{.speedKmh = 36.0});
    // 100 frames of 16 ms: 1.6 s at 10 m/s.
    scheduler.advance(1600ms);
    EXPECT_NEAR(scene.localDistanceMeters(), 16.0, 1e-9);
    EXPECT_NEAR(scene.sceneDistanceMeters(), 16.0, 1e-9);
    // A 30 s stall (the clock moves, no frame comes) counts as 0.25 s.
    clock.advance(30s);
    scheduler.runDue();
    EXPECT_NEAR(scene.localDistanceMeters(), 18.5, 1e-9);
    // A distance from the page is where the world stands at that step, moving on at the speed until the next; the
    // scene's own distance keeps counting beneath.
    scene.setInputs(RideSceneInputs{.speedKmh = 36.0, .distanceMeters = 500.0});
    EXPECT_EQ(scene.sceneDistanceMeters(), 500.0);
    scheduler.advance(160ms);
    EXPECT_NEAR(scene.localDistanceMeters(), 20.1, 1e-9);
    EXPECT_NEAR(scene.sceneDistanceMeters(), 501.6, 1e-9);
}

// The route ride hands the scene its controller's distance every 500 ms. The world moves on every frame between
// those steps and never steps back at one, whether the rider holds, loses or gains speed, and it lands on the
// controller's distance a quarter of a second after the last step.
TEST_F(RideSceneTest, TheWorldMovesEveryFrameBetweenTheControllersStepsAndNeverBack)
{
    struct Case {
        const char* what;
        double fromKmh;
        double toKmh;
    };
    for (const Case& c : {Case{"steady", 31.5, 31.5}, Case{"slowing", 43.0, 12.0}, Case{"speeding up", 12.0, 43.0}}) {
        SCOPED_TRACE(c.what);
        RideScene scene(options());
        double distance = 250.0;
        double speed = c.fromKmh;
        scene.setInputs(RideSceneInputs{.speedKmh = speed, .distanceMeters = distance});
        double shown = scene.sceneDistanceMeters();
        ASSERT_EQ(shown, 250.0);
        constexpr int kSteps = 12;
        for (int step = 0; step < kSteps; ++step) {
            // 31 frames of 16 ms within one step of 500 ms.
            for (int frame = 0; frame < 31; ++frame) {
                scheduler.advance(16ms);
                EXPECT_GT(scene.sceneDistanceMeters(), shown) << "step " << step << ", frame " << frame;
                shown = scene.sceneDistanceMeters();
            }
            scheduler.advance(4ms);
            const double next = speed + (c.toKmh - c.fromKmh) / kSteps;
            distance += (speed + next) / 2.0 / 3.6 * 0.5;
            speed = next;
            scene.setInputs(RideSceneInputs{.speedKmh = speed, .distanceMeters = distance});
            EXPECT_GE(scene.sceneDistanceMeters(), shown) << "step " << step;
            shown = scene.sceneDistanceMeters();
        }
        // The last step came with a frame (6 s is a whole number of frames); 16 frames later the ease is over.
        scheduler.advance(256ms);
        EXPECT_NEAR(scene.sceneDistanceMeters(), distance + speed / 3.6 * 0.256, 1e-9);
        // The same distance again (a refresh between steps) is no new step: the world does not wait for it.
        scene.setInputs(RideSceneInputs{.speedKmh = speed, .distanceMeters = distance});
        scheduler.advance(16ms);
        EXPECT_NEAR(scene.sceneDistanceMeters(), distance + speed / 3.6 * 0.272, 1e-9);
    }
}

// Before the start, paused, in focus mode or after the end nothing moves: the scene runs no ticker and is not
// painted again however long the rider waits, nor when the page hands it the same values again.
TEST_F(RideSceneTest, AtRestTheSceneAsksForNoFrames)
{
    struct Case {
        const char* what;
        RideSceneInputs inputs;
    };
    const std::vector<NearbyRider> bots = BotPack().nearby(0.0);
    const Case cases[] = {
        {"before the start", RideSceneInputs{.cadence = std::nullopt, .nearby = bots}},
        {"paused", RideSceneInputs{.speedKmh = 0.0, .cadence = 0, .distanceMeters = 812.0, .nearby = bots}},
        {"focus mode while riding", RideSceneInputs{.speedKmh = 30.0, .cadence = 90, .focusMode = true}},
        {"after the end", RideSceneInputs{.speedKmh = 0.0, .draftFactor = 0.2, .distanceMeters = 4000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RideScene scene(options());
        scene.resize(640, 360);
        scene.setInputs(c.inputs);
        if (c.inputs.focusMode) {
            // Focus mode draws no cyclist, so only the riders' pictures are decoded.
            ASSERT_TRUE(test::waitUntil([&] { return scene.riderSprites().loaded(); }));
        } else {
            loadSprites(scene);
        }
        PaintCounter paints(scene);
        scene.show();
        QCoreApplication::processEvents();
        const int shown = paints.count;
        ASSERT_GT(shown, 0);

        scheduler.advance(5s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(scene.isMoving());
        EXPECT_EQ(scheduler.pendingCount(), 0);
        EXPECT_EQ(paints.count, shown);
        scene.setInputs(c.inputs);
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count, shown);

        // Riding, it moves; at rest again, it stops.
        RideSceneInputs riding = c.inputs;
        riding.speedKmh = 30.0;
        riding.focusMode = false;
        scene.setInputs(riding);
        EXPECT_TRUE(scene.isMoving());
        scheduler.advance(160ms);
        QCoreApplication::processEvents();
        EXPECT_GT(paints.count, shown);
        scene.setInputs(c.inputs);
        QCoreApplication::processEvents();
        const int still = paints.count;
        scheduler.advance(2s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(scene.isMoving());
        EXPECT_EQ(paints.count, still);
    }
}

// A riding frame on the painted road marks the ground and the riders for repainting, not the sky: the sun, the
// sky's corners and what the page lays over them are not composed again.
TEST_F(RideSceneTest, ARidingFrameMarksOnlyWhatMoves)
{
    RideScene scene(options());
    scene.resize(1920, 1080);
    std::vector<NearbyRider> nearby = BotPack().nearby(0.0);
    nearby.push_back(NearbyRider{.riderId = "u-ana", .name = "Ana", .gapMeters = 5});
    // At 300 m the clouds and ridges stand on whole pixels: one frame at 36 km/h moves none of them by one.
    const RideSceneInputs inputs{
        .speedKmh = 36.0, .cadence = 90, .draftFactor = 0.2, .distanceMeters = 300.0, .nearby = nearby};
    scene.setInputs(inputs);
    loadSprites(scene);
    PaintCounter paints(scene);
    scene.show();
    QCoreApplication::processEvents();
    const int shown = paints.count;

    scheduler.advance(16ms);
    const QRegion marked = scene.lastFrameRegion();
    const RideSceneFrame frame = scene.currentFrame();
    const double horizon = frame.horizonY;
    ASSERT_NEAR(horizon, 0.42 * 1080, 1e-9);
    // The ground and road, the own cyclist and every rider with its name.
    for (const QPoint at : {QPoint(2, int(horizon) + 2), QPoint(960, 1077), QPoint(1917, 700)})
        EXPECT_TRUE(marked.contains(at)) << at.x() << "," << at.y();
    EXPECT_TRUE(marked.contains(frame.own.box.center().toPoint()));
    ASSERT_FALSE(frame.riders.empty());
    for (const RiderPlacement& r : frame.riders) {
        EXPECT_TRUE((QRegion(r.spriteBox.toAlignedRect()) - marked).isEmpty()) << r.riderId.toStdString();
        EXPECT_TRUE((QRegion(r.labelBand.toAlignedRect()) - marked).isEmpty()) << r.riderId.toStdString();
    }
    // Not the sky: its corners, the sun, the band where the page's top controls stand.
    for (const QPoint at : {QPoint(3, 3), QPoint(1916, 3), QPoint(int(0.72 * 1920), int(0.52 * horizon)),
                            QPoint(40, 40), QPoint(1860, 40)})
        EXPECT_FALSE(marked.contains(at)) << at.x() << "," << at.y();
    qint64 area = 0;
    for (const QRect& r : marked)
        area += qint64(r.width()) * r.height();
    EXPECT_LT(area, qint64(0.8 * 1920 * 1080));
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, shown + 1);
    EXPECT_FALSE(paints.last.contains(QPoint(3, 3)));
}

TEST_F(RideSceneTest, OneTickerDrivesTheSceneAndEverySpriteAndNothingDecodesOnTheUiThread)
{
    RideScene scene(options());
    scene.resize(960, 540);
    std::vector<NearbyRider> nearby = BotPack().nearby(0.0);
    nearby.push_back(NearbyRider{.riderId = "u-1", .name = "Ana", .gapMeters = 5});
    scene.setInputs(RideSceneInputs{.speedKmh = 30.0, .cadence = 90, .nearby = nearby});
    loadSprites(scene);
    EXPECT_EQ(*decoder.onUiThread, 0);
    EXPECT_EQ(scene.riderSprites().heights(), (std::vector<int>{45, 90, 180, 360}));
    EXPECT_EQ(scheduler.pendingCount(), 1);
    const double phase = scene.ownSprite().phase();
    scheduler.advance(48ms);
    scene.grab();
    // Drawing riders adds no timers; the own cyclist pedals on the scene's frames.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    EXPECT_NE(scene.ownSprite().phase(), phase);
    // A frame at the same size decodes nothing again.
    const int runs = *decoder.runs;
    scene.grab();
    scheduler.runDue();
    EXPECT_EQ(*decoder.runs, runs);
}

// A fresh pack of bots and two riders of the service, at 5 and 15 m, drafting the nearer one.
TEST_F(RideSceneTest, BotsAndRidersOfTheServiceInDrawingOrderWithTheirLabels)
{
    std::vector<NearbyRider> nearby = BotPack().nearby(0.0);
    nearby.push_back(NearbyRider{.riderId = "u-ana", .name = "Ana", .gapMeters = 5});
    nearby.push_back(NearbyRider{.riderId = "u-bruno", .name = "Bruno", .gapMeters = 15});
    const QSizeF size(960, 540);
    const RideSceneFrame frame = rideSceneFrame(
        RideSceneInputs{.speedKmh = 30.0, .draftFactor = 0.2, .distanceMeters = 300.0, .nearby = nearby}, size, nullptr,
        std::nullopt);
    std::vector<QString> ids;
    std::vector<QString> labels;
    for (const RiderPlacement& r : frame.riders) {
        ids.push_back(r.riderId);
        labels.push_back(r.label);
    }
    EXPECT_EQ(ids, (std::vector<QString>{"bot-Vale", "bot-Sofi", "bot-Lucía", "u-bruno", "bot-Nico", "u-ana"}));
    EXPECT_EQ(labels, (std::vector<QString>{"", "", "", "", "Nico", "Ana · A RUEDA"}));
    const RiderPlacement& ana = frame.riders.back();
    ASSERT_TRUE(ana.drafted);

    const Theme& theme = test::appFontsTheme();
    const QColor ground(0x30, 0x60, 0x30);
    RideLayerPictures pictures;
    const auto render = [&](const RideSceneFrame& f) {
        return test::renderImage(
            size, [&](QPainter& p) { paintRiderLayer(p, f, RiderLayerArt{}, pictures, theme); }, ground);
    };
    const QImage image = render(frame);
    test::saveRender(image, QStringLiteral("ride_scene_labels"));
    // A label picture is kept while its name, size and drafted flag hold.
    EXPECT_EQ(pictures.labelDraws(), 2);
    render(frame);
    EXPECT_EQ(pictures.labelDraws(), 2);
    // Under each label: the same layer without it.
    RideSceneFrame unlabelled = frame;
    for (RiderPlacement& r : unlabelled.riders)
        r.label.clear();
    const QImage under = render(unlabelled);

    const QRectF anaLabel = riderLabelRect(ana, theme);
    ASSERT_FALSE(anaLabel.isEmpty());
    EXPECT_NEAR(anaLabel.center().x(), ana.spriteBox.center().x(), 0.5);
    EXPECT_LE(anaLabel.bottom(), ana.spriteBox.top() + 0.5);
    const QPointF anaAt(anaLabel.left() + 3.0, anaLabel.center().y());
    EXPECT_TRUE(near(probe(image, anaAt), over(QColor(0x38, 0xE0, 0xB0, 230), probe(under, anaAt)), 3))
        << probe(image, anaAt).name(QColor::HexArgb).toStdString();
    // Without drafting (the drafted rider's glow reaches over Nico's label), Nico's label is white on black.
    RideSceneFrame plain = rideSceneFrame(RideSceneInputs{.distanceMeters = 300.0, .nearby = nearby}, size, nullptr,
                                          std::nullopt);
    const QImage plainImage = render(plain);
    const RiderPlacement& nico = plain.riders[4];
    ASSERT_EQ(nico.label, QStringLiteral("Nico"));
    const QRectF nicoLabel = riderLabelRect(nico, theme);
    const QPointF nicoAt(nicoLabel.left() + 3.0, nicoLabel.center().y());
    // The whole rider, label too, is drawn at its opacity.
    const QColor pill = QColor(0, 0, 0, int(std::lround(255 * 0.55 * nico.opacity)));
    EXPECT_TRUE(near(probe(plainImage, nicoAt), over(pill, ground), 3))
        << probe(plainImage, nicoAt).name(QColor::HexArgb).toStdString();
}

TEST_F(RideSceneTest, RenderProbesAtComputedPixels)
{
    RideScene scene(options());
    scene.resize(960, 540);
    RideSceneInputs inputs{.speedKmh = 0.0,
                           .draftFactor = 0.33,
                           .distanceMeters = 1234.0,
                           .nearby = BotPack().nearby(0.0),
                           .kitColor = QColor("#1E88E5")};
    scene.setInputs(inputs);
    loadSprites(scene);
    const QImage shot = scene.grab().toImage();
    test::saveRender(shot, QStringLiteral("ride_scene_painted_road"));
    QImage road(shot.size(), QImage::Format_ARGB32_Premultiplied);
    {
        SceneLayerCache layers;
        QPainter p(&road);
        paintScene(p, QSizeF(shot.size()), ScenePainter{1234.0, Grade()}, layers);
    }
    const RideSceneFrame frame = scene.currentFrame();
    // The own rider's tyre is on the wheel row; below it the road shows.
    const QRectF own = frame.own.box;
    EXPECT_NEAR(own.bottom(), 0.9392 * 540, 1e-9);
    EXPECT_TRUE(near(probe(shot, {own.center().x(), own.bottom() - 1.5}), kTyre, 12))
        << probe(shot, {own.center().x(), own.bottom() - 1.5}).name().toStdString();
    EXPECT_TRUE(near(probe(shot, {own.center().x(), own.bottom() + 1.5}),
                     probe(road, {own.center().x(), own.bottom() + 1.5}), 2));
    // The chip, over the sky.
    const QRectF chip = draftChipRect(QSizeF(shot.size()), 33, test::appFontsTheme());
    const QPointF chipAt(chip.left() + 4.0, chip.center().y());
    EXPECT_TRUE(near(probe(shot, chipAt), over(QColor(0x2E, 0xCC, 0x71, 230), probe(road, chipAt)), 3))
        << probe(shot, chipAt).name().toStdString();
    EXPECT_TRUE(near(probe(shot, {chip.left() - 3.0, chip.center().y()}),
                     probe(road, {chip.left() - 3.0, chip.center().y()}), 2));

    inputs.focusMode = true;
    scene.setInputs(inputs);
    const QImage focus = scene.grab().toImage();
    test::saveRender(focus, QStringLiteral("ride_scene_focus"));
    EXPECT_TRUE(near(probe(focus, {480, 0.47 * 540}), QColor(0x3A, 0x3E, 0x48), 2));
    EXPECT_TRUE(near(probe(focus, {2, 2}), QColor(0x07, 0x08, 0x0A), 2));
    // Nothing but the backdrop: no rider, no chip.
    EXPECT_TRUE(near(probe(focus, {own.center().x(), own.bottom() - 1.5}),
                     probe(focus, {960 - own.center().x(), own.bottom() - 1.5}), 2));
}

TEST_F(RideSceneTest, WithoutVideoNoWorldIsMadeAndNoModelAsked)
{
    RideScene scene(options(true));
    scene.setInputs(RideSceneInputs{.speedKmh = 30.0});
    scheduler.advance(100ms);
    EXPECT_EQ(factoryCalls, 0);
    EXPECT_EQ(circuitAsks, 0);
    EXPECT_FALSE(scene.circuitModel());
}

TEST_F(RideSceneTest, TheVideoWorldCoversTheSceneOnlyWhileItShowsAFrameAndDrawsTheRiderLayer)
{
    RideScene scene(options(true));
    scene.resize(960, 540);
    RideSceneInputs inputs{.speedKmh = 30.0, .cadence = 0, .distanceMeters = 0.0, .video = true};
    scene.setInputs(inputs);
    scene.setInputs(inputs);
    ASSERT_EQ(factoryCalls, 1);
    ASSERT_EQ(circuitAsks, 1);
    ASSERT_TRUE(video);
    ASSERT_TRUE(scene.circuitModel());
    loadSprites(scene);

    // No frame yet: the painted road, with the riders placed for it, under the view that is already shown (see-through)
    // since a real player only starts once its view is.
    scheduler.advance(16ms);
    EXPECT_FALSE(video->view()->isHidden());
    EXPECT_EQ(video->view()->geometry(), scene.rect());
    EXPECT_FALSE(scene.showsVideo());
    EXPECT_EQ(video->repaints, 0);
    EXPECT_EQ(video->lastSpeed, 30.0);
    EXPECT_NEAR(video->lastDistance, scene.localDistanceMeters(), 1e-12);
    EXPECT_EQ(video->lastLap, 400.0);
    const QImage road = scene.grab().toImage();
    EXPECT_FALSE(near(probe(road, {480, 3}), kVideo, 10));

    // A frame on screen: the view covers the scene, is drawn again on every frame, and the rider layer stands where
    // the camera puts it in that frame.
    video->shows = true;
    video->shown = VideoFrameShown{.drawnWidth = 960.0, .lapDistanceMeters = 12.0};
    scheduler.advance(32ms);
    EXPECT_FALSE(video->view()->isHidden());
    EXPECT_EQ(video->view()->geometry(), scene.rect());
    EXPECT_EQ(video->repaints, 2);
    const QImage shown = video->view()->grab().toImage();
    test::saveRender(shown, QStringLiteral("ride_scene_video_seam"));
    const RideSceneFrame frame = rideSceneFrame(scene.inputs(), QSizeF(960, 540), &*scene.circuitModel(), video->shown,
                                                0.0);
    const QRectF own = frame.own.box;
    EXPECT_NE(std::lround(own.bottom()), std::lround(0.9392 * 540));
    EXPECT_TRUE(near(probe(shown, {own.center().x(), own.bottom() - 1.5}), kTyre, 12));
    EXPECT_TRUE(near(probe(shown, {own.center().x(), own.bottom() + 1.5}), kVideo, 2));
    EXPECT_TRUE(near(probe(shown, {3, 3}), kVideo, 2));

    // Focus mode hides the video; so does a video that has fallen back for good.
    inputs.focusMode = true;
    scene.setInputs(inputs);
    EXPECT_TRUE(video->view()->isHidden());
    inputs.focusMode = false;
    scene.setInputs(inputs);
    EXPECT_FALSE(video->view()->isHidden());
    video->shows = false;
    video->fellBack = true;
    scheduler.advance(16ms);
    EXPECT_TRUE(video->view()->isHidden());
    EXPECT_FALSE(scene.showsVideo());
}

// What the scene keeps for the world on screen alone: the drafted rider's glows of the painted road while it shows
// (the circuit's model loaded or not), the camera's once the video does; the own cyclist without its sources.
TEST_F(RideSceneTest, KeepsTheGlowsOfTheWorldOnScreenAndTheOwnCyclistWithoutItsSources)
{
    RideScene scene(options(true));
    scene.resize(960, 540);
    RideSceneInputs inputs{.speedKmh = 30.0, .cadence = 0, .distanceMeters = 0.0, .video = true};
    scene.setInputs(inputs);
    ASSERT_TRUE(scene.circuitModel());
    loadSprites(scene);
    EXPECT_FALSE(scene.ownSprite().holdsSources());

    const std::vector<int> road = draftedGlowSteps(QSizeF(960, 540), nullptr, 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return scene.layerPictures().glowSteps() == road; }));
    scheduler.advance(16ms);
    scene.grab();
    EXPECT_EQ(scene.layerPictures().glowSteps(), road);

    video->shows = true;
    video->shown = VideoFrameShown{.drawnWidth = 960.0, .lapDistanceMeters = 12.0};
    scheduler.advance(16ms);
    video->view()->grab();
    const std::vector<int> both = draftedGlowSteps(QSizeF(960, 540), &*scene.circuitModel(), 1.0);
    ASSERT_GT(both.size(), road.size());
    EXPECT_TRUE(test::waitUntil([&] { return scene.layerPictures().glowSteps() == both; }));
}

// The real pictures, decoded on the pool as in a ride: the own cyclist's tyre on the wheel row.
TEST_F(RideSceneTest, RealPicturesOnThePaintedRoad)
{
    RideScene::Options o = options();
    o.decoder = decodeSpritePictures;
    RideScene scene(std::move(o));
    scene.resize(960, 540);
    std::vector<NearbyRider> nearby = BotPack().nearby(0.0);
    nearby.push_back(NearbyRider{.riderId = "u-ana", .name = "Ana", .gapMeters = 5});
    nearby.push_back(NearbyRider{.riderId = "u-bruno", .name = "Bruno Bartolomé Cienfuegos", .gapMeters = 10});
    scene.setInputs(RideSceneInputs{.speedKmh = 30.0,
                                    .cadence = 0,
                                    .draftFactor = 0.33,
                                    .distanceMeters = 2000.0,
                                    .nearby = nearby,
                                    .kitColor = QColor("#E53935")});
    scene.grab();
    scheduler.runDue();
    ASSERT_TRUE(test::waitUntil([&] { return scene.riderSprites().loaded() && scene.ownSprite().loaded(); }, 60s));
    const QImage shot = scene.grab().toImage();
    test::saveRender(shot, QStringLiteral("ride_scene_riders"));
    QImage road(shot.size(), QImage::Format_ARGB32_Premultiplied);
    {
        SceneLayerCache layers;
        QPainter p(&road);
        paintScene(p, QSizeF(shot.size()), ScenePainter{2000.0, Grade()}, layers);
    }
    const QRectF own = scene.currentFrame().own.box;
    // Some pixel of the bottom row, near the middle, is tyre; none below it.
    bool tyre = false;
    for (int dx = -6; dx <= 6; ++dx)
        tyre = tyre
            || !near(probe(shot, {own.center().x() + dx, own.bottom() - 1.5}),
                     probe(road, {own.center().x() + dx, own.bottom() - 1.5}), 10);
    EXPECT_TRUE(tyre);
    EXPECT_TRUE(near(probe(shot, {own.center().x(), own.bottom() + 2.5}),
                     probe(road, {own.center().x(), own.bottom() + 2.5}), 2));
}

} // namespace
} // namespace kestrovel

namespace kestrovel {
namespace {

// Glows made ahead on the pool are the ones a frame would make: the frame then makes none.
TEST(RideLayerPictures, GlowsMadeAheadSpareTheFrame)
{
    const std::vector<int> steps = draftedGlowSteps(QSizeF(960, 540), nullptr, 1.0);
    ASSERT_EQ(steps.size(), 11u);
    RideLayerPictures onDemand;
    const QImage made = onDemand.glow(steps[3], 1.0);
    EXPECT_EQ(onDemand.glowMisses(), 1);
    RideLayerPictures ahead;
    ahead.installGlows(RideLayerPictures::makeGlows(steps, 1.0));
    EXPECT_EQ(test::maxDifference(ahead.glow(steps[3], 1.0), made), 0);
    EXPECT_EQ(ahead.glowMisses(), 0);
    // Round, brightest in the middle and fading out to nothing at the edge.
    const QPointF centre(made.width() / 2.0, made.height() / 2.0);
    EXPECT_NEAR(probe(made, centre).alphaF(), 0.5, 0.05);
    EXPECT_EQ(probe(made, {1, centre.y()}).alpha(), 0);
    EXPECT_EQ(probe(made, {centre.x() + 40, centre.y()}), probe(made, {centre.x(), centre.y() + 40}));
}

} // namespace
} // namespace kestrovel
