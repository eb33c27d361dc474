/*
 * Drives the ride screen in the running app through the fixture: each test opens a route, feeds
 * the trainer with power over simulated time, then reads widget geometry, frame data or rendered
 * pixels. The page that openRide puts in place is the shared state, and both the view and its
 * model are reached through it. Riding starts only with a click on the start button, so the checks
 * made before that click cover the screen at rest. The last test adds a second account to follow
 * one rider from the presence service into the model, the scene and the panel.
 */
#include "route_ride_fixture.h"
#include "paint_counter.h"

#include "multiplayer/presence_service.h"
#include "ui/kit/button.h"
#include "ui/ride/end_button.h"
#include "ui/route_ride/route_ride_view.h"
#include "ui/ride/broadcast_cluster.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// 100 m flat, then 2 km at 6 %: the climb is active from the start.
CourseRoute climbRoute()
{
    CourseRoute route{.name = QStringLiteral("Puerto"), .points = {}, .loop = false};
    route.points.push_back({.distanceMeters = 0, .elevationMeters = 100});
    // The first pass puts a second point at 100 m with elevation 100, which makes the opening
    // stretch flat. The last one is at 2100 m with 100 + 2000 * 0.06 = 220 m.
    for (double d = 100; d <= 2100; d += 50)
        route.points.push_back({.distanceMeters = d, .elevationMeters = 100 + (d - 100) * 0.06});
    return route;
}

class RouteRideViewTest : public RouteRideFixture {
protected:
    void SetUp() override
    {
        RouteRideFixture::SetUp();
        openApp();
    }
    // Looked up on each call instead of being kept, because a test may finish one page and open
    // another. It must not be called before openRide.
    RouteRideView& view() { return *ridePage->view(); }
};

TEST_F(RouteRideViewTest, TheStripIsATenthOfTheHeightWithinItsLimits)
{
    openRide(straightRoute(QStringLiteral("Llano"), 2000, true));
    struct Case {
        int height;
        int strip;
    };
    // A tenth of 200 is 20, which is raised to 30; a tenth of 500 is 50 and stays; a tenth of 1000
    // is 100, which is cut to 68.
    for (const Case& c : {Case{200, 30}, Case{500, 50}, Case{1000, 68}}) {
        view().resize(900, c.height);
        EXPECT_EQ(view().strip()->height(), c.strip) << c.height;
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge.
        // The strip ends 12 px above the bottom of the view.
        EXPECT_EQ(view().strip()->geometry().bottom() + 1, c.height - 12);
        EXPECT_EQ(view().strip()->x(), int(view().geometry().clusterWidth * 0.8 + 32));
    }
}

TEST_F(RouteRideViewTest, FocusModeHidesTheNearbyPanelButNotTheClimbPanel)
{
    openRide(climbRoute());
    // isVisibleTo tells whether the panel would show once the view does, so the answer does not
    // depend on the window being on screen.
    ASSERT_TRUE(view().nearbyPanel()->isVisibleTo(&view()));
    ASSERT_TRUE(view().climbPanel()->isVisibleTo(&view()));
    // The climb panel sits below "CERCA", 8 px apart.
    EXPECT_EQ(view().climbPanel()->y(), view().nearbyPanel()->geometry().bottom() + 1 + 8);
    EXPECT_EQ(view().nearbyPanel()->geometry().right() + 1, view().width() - 12);
    ridePage->finish();

    // Set between the two rides, so that the second page is opened with focus mode already on.
    profile.focusMode = true;
    openRide(climbRoute());
    EXPECT_FALSE(view().nearbyPanel()->isVisibleTo(&view()));
    EXPECT_TRUE(view().climbPanel()->isVisibleTo(&view()));
    // With the nearby panel hidden the climb panel no longer hangs below it and takes a fixed
    // place from the top.
    EXPECT_EQ(view().climbPanel()->y(), 62);
    EXPECT_TRUE(view().scene()->inputs().focusMode);
}

TEST_F(RouteRideViewTest, TheOverlayWaitsForASelectionAndTwoSeconds)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Llano"), 5000, true));
    ride(3s, 200);
    EXPECT_TRUE(view().strip()->frame().overlay.series.empty());
    page->model().selectMetric(MetricKey::Power);
    EXPECT_TRUE(view().strip()->frame().overlay.series.empty()) << "before the start nothing is sampled";
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    ride(1s, 200);
    // After one second there is at most one sample and the overlay stays empty, even though a
    // metric is selected.
    EXPECT_LE(page->model().series().progress().size(), 1u);
    EXPECT_TRUE(view().strip()->frame().overlay.series.empty());
    ride(3s, 200);
    ASSERT_EQ(view().strip()->frame().overlay.series.size(), 1u);
    EXPECT_EQ(view().cluster()->readings().selected, QSet<MetricKey>{MetricKey::Power});
    EXPECT_EQ(view().cluster()->readings().avgPower, 200);
    // Selecting the same metric again takes the selection back, and the overlay empties with it.
    page->model().selectMetric(MetricKey::Power);
    EXPECT_TRUE(view().strip()->frame().overlay.series.empty());
}

TEST_F(RouteRideViewTest, OnlyTheSceneRedrawsWhileNothingElseChanges)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Llano"), 5000, true));
    page->window()->resize(1280, 800);
    QImage frame(page->size(), QImage::Format_ARGB32_Premultiplied);
    page->render(&frame);
    // Counted after a first render, which may have to draw the picture; the two renders that
    // follow must not add a single draw.
    const int draws = view().displayPictureDraws();
    page->render(&frame);
    page->render(&frame);
    EXPECT_EQ(view().displayPictureDraws(), draws);
    saveRender(frame, QStringLiteral("route_ride_before_start"));

    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    page->model().selectMetric(MetricKey::Power);
    page->model().selectMetric(MetricKey::HeartRate);
    ride(90s, 220);
    page->render(&frame);
    saveRender(frame, QStringLiteral("route_ride_riding"));
    // The chip: white text on a dark pill at the top left.
    const QRect chip = view().distanceChip()->geometry();
    EXPECT_EQ(chip.topLeft(), QPoint(12, 8));
    int white = 0;
    // Scans one pixel row through the middle of the chip. A pixel counts as white when all three
    // channels are above 200, and a handful is enough because thin glyphs cover little of a row.
    for (int x = chip.left(); x <= chip.right(); ++x) {
        const QColor c = frame.pixelColor(x, chip.center().y());
        white += c.red() > 200 && c.green() > 200 && c.blue() > 200 ? 1 : 0;
    }
    EXPECT_GT(white, 3);
    // The ridden part of the strip is shaded in the primary colour up to the rider's progress.
    const QRect strip = view().strip()->geometry();
    const double progress = page->model().controller().progress();
    // Half of the ridden share keeps the sample well inside the shaded part: progress 0.3 on a
    // strip 800 px wide gives 120 px from its left edge.
    const int ridden = strip.left() + int(strip.width() * progress * 0.5);
    const QColor shaded = frame.pixelColor(ridden, strip.bottom() - 2);
    EXPECT_GT(shaded.red(), shaded.blue() + 20) << shaded.name().toStdString();
    // The end control replaced "Empezar".
    EXPECT_TRUE(page->endButton()->isVisibleTo(page));
    EXPECT_EQ(page->endButton()->geometry().right() + 1, page->width() - 10);
    EXPECT_EQ(page->endButton()->y(), 8);
}

// The scene moves only while the controller rides. On its frames the controls over the sky (the distance chip, the
// end control) are composed again only on the few frames where a drifting cloud passes beneath them, not on every
// frame the scene paints.
TEST_F(RouteRideViewTest, ControlsOverTheSkyAreNotRepaintedOnTheScenesFrames)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Llano"), 5000, true));
    page->window()->resize(1920, 1080);
    // Before the start the scene is at rest, whatever the trainer reports.
    ride(2s, 220);
    EXPECT_FALSE(view().scene()->isMoving());

    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    ride(20s, 220);
    // Delivers the events left over from the ride before the counters are attached, so that they
    // count the frames of the loop alone.
    QCoreApplication::processEvents();
    ASSERT_TRUE(view().scene()->isMoving());
    RideScene& scene = *view().scene();
    PaintCounter scenePaints(scene);
    PaintCounter chip(*view().distanceChip());
    PaintCounter end(*page->endButton());
    // Goes through global coordinates because the chip and the end control need not share a parent
    // with the scene, while the frame regions are compared in the scene's own coordinates.
    const auto inScene = [&](const QWidget* w) {
        return QRect(scene.mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
    };
    const QRect chipRect = inScene(view().distanceChip());
    const QRect endRect = inScene(page->endButton());
    // A new distance text would be a repaint with a cause of its own, so the text has to be the
    // same after the loop for the counts to mean anything.
    const QString chipText = view().distanceChip()->frame();
    int underChip = 0;
    int underEnd = 0;
    constexpr int kFrames = 60;
    for (int frame = 0; frame < kFrames; ++frame) {
        // 60 steps of 16 ms make 960 ms of simulated riding.
        scheduler.advance(16ms);
        underChip += scene.lastFrameRegion().intersects(chipRect) ? 1 : 0;
        underEnd += scene.lastFrameRegion().intersects(endRect) ? 1 : 0;
        QCoreApplication::processEvents();
    }
    EXPECT_GE(scenePaints.count, kFrames - 5);
    ASSERT_EQ(view().distanceChip()->frame(), chipText);
    // Each repaint of a control has to be matched by a frame whose region touched it; the last
    // check keeps such frames to 10 of the 60 for both controls together.
    EXPECT_LE(chip.count, underChip);
    EXPECT_LE(end.count, underEnd);
    EXPECT_LE(underChip + underEnd, kFrames / 6);

    // After the end the scene is at rest again.
    run(page->model().finish(false));
    EXPECT_FALSE(view().scene()->isMoving());
}

TEST_F(RouteRideViewTest, ARiderOfTheServiceShowsOnTheSharedCircuitAndNotWhenSignedOut)
{
    // A second account rides the same world 30 m ahead.
    const QString other = addAccount(QStringLiteral("ana@example.com"), true);
    PresenceService ana(
        {.baseUrl = standin.baseUrl(), .token = other, .name = QStringLiteral("Ana"), .worldId = kDemoCircuitWorldId},
        scheduler);
    // The snapshot is constant, so Ana reports 30 m on lap 0 however long the test runs.
    ana.start([] { return RiderSnapshot{.distanceMeters = 30, .lap = 0, .power = 230, .speedKmh = 31}; });

    RouteRideScreen* page = openRide(buildDemoCircuit(), kDemoCircuitWorldId);
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    // Captures the page variable by reference, so after the second openRide the same lambda looks
    // at the new page.
    auto hasAna = [&] {
        for (const NearbyRider& rider : page->model().nearby()) {
            if (rider.name == QStringLiteral("Ana"))
                return true;
        }
        return false;
    };
    // Each attempt rides another 500 ms, so simulated time keeps moving while the other account's
    // data is awaited.
    ASSERT_TRUE(waitUntil([&] {
        ride(500ms, 200);
        return hasAna();
    }));
    // Six simulated riders and Ana.
    EXPECT_EQ(page->model().nearby().size(), 7u);
    EXPECT_EQ(page->model().nearby().front().name, QStringLiteral("Ana"));
    // Being in the model is not enough: the same rider has to reach the inputs of the scene and
    // the rows of the panel.
    bool inScene = false;
    for (const NearbyRider& rider : view().scene()->inputs().nearby)
        inScene = inScene || rider.name == QStringLiteral("Ana");
    EXPECT_TRUE(inScene);
    bool inPanel = false;
    for (const NearbyRowFrame& row : view().nearbyPanel()->frame().rows)
        inPanel = inPanel || row.name == QStringLiteral("Ana");
    EXPECT_TRUE(inPanel);
    const Json state = page->model().rideState();
    EXPECT_EQ(state["nearby"][0]["name"], "Ana");
    page->model().finish(false);
    ridePage->finish();

    // Signed out: the six simulated riders only.
    run(context().accounts.logout()).value();
    page = openRide(buildDemoCircuit(), kDemoCircuitWorldId);
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    ride(10s, 200);
    EXPECT_EQ(page->model().nearby().size(), 6u);
    EXPECT_FALSE(hasAna());
}

} // namespace
