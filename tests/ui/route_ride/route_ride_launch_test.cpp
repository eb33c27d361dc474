/*
 * Takes a route from the real hub through the ride page to a simulated FTMS trainer and back. The
 * test hands the hub a launch request with a coroutine that connects the trainer, then finds the
 * resulting page on top of the navigator. It rides for 30 s, confirms the end, closes the summary
 * and checks that the hub is free and one ride is stored. Fake time has to pass for the launch and
 * the end to go through, so those waits advance the scheduler on each try.
 */
#include "app_fixture.h"
#include "ble/simulated_ble_central.h"
#include "ble/simulated_ftms_trainer.h"
#include "data/session_repository.h"
#include "recording/session_recorder.h"
#include "routes/picked_route.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/ride/end_button.h"
#include "ui/route_ride/route_ride_screen.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// The app's own hub and pages: a route started from the hub opens the route ride page on the simulated trainer,
// and the ride ended there is stored and the trainer released.
class RouteRideLaunchTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        central = std::make_unique<SimulatedBleCentral>(scheduler);
        sim = new SimulatedFtmsTrainer(*central, QStringLiteral("5A:00:00:00:00:01"), QStringLiteral("Sim Trainer"));
        // Has to be set before the hub is opened, so that the app is built over the simulated
        // central.
        services.bleCentral = central.get();
    }
    void TearDown() override
    {
        // The base is torn down first, because `services` still holds a bare pointer to the
        // central.
        AppFixture::TearDown();
        central.reset();
    }

    MessageDialog* dialog() { return root->findChild<MessageDialog*>(); }

    std::unique_ptr<SimulatedBleCentral> central;
    SimulatedFtmsTrainer* sim = nullptr;
};

TEST_F(RouteRideLaunchTest, ARouteFromTheHubIsRiddenStoredAndTheTrainerReleased)
{
    HomeScreen* hub = openRealHub(QStringLiteral("bea@example.com"));
    ASSERT_TRUE(hub);
    const CyclistProfile profile = *hub->model().profile();
    hub->launchRide(
        RideLaunchRequest{.profile = profile,
                          .workout = std::nullopt,
                          .route = PickedRoute{.route = buildDemoCircuit(), .worldId = kDemoCircuitWorldId}},
        [this]() -> QCoro::Task<std::unique_ptr<Trainer>> {
            // The trainer is connected before it is handed over, so the hub receives one that is
            // ready to ride.
            auto trainer = std::make_unique<FtmsTrainer>(sim, QStringLiteral("Sim Trainer"), nullptr, clock, scheduler);
            co_await trainer->connect();
            co_return trainer;
        });
    RouteRideScreen* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        // The cast gives null while anything other than a ride page is on top, which keeps the
        // wait going.
        page = qobject_cast<RouteRideScreen*>(root->navigator().top());
        return page != nullptr;
    }));
    QTest::mouseClick(page->startButton(), Qt::LeftButton, {}, page->startButton()->rect().center());
    // 300 steps of 100 ms make 30 s. Asking for more than 20 samples leaves room for a slow first
    // few seconds.
    for (int i = 0; i < 300; ++i)
        scheduler.advance(100ms);
    EXPECT_GT(page->model().recorder().samples().size(), 20u);
    QTest::mouseClick(page->endButton(), Qt::LeftButton, {}, page->endButton()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // Kept to tell the question from the summary, as both are message dialogs. The QPointer turns
    // null if the question is deleted, and any dialog found after that counts as the new one.
    const QPointer<MessageDialog> confirm = dialog();
    QTest::mouseClick(confirm->button(1), Qt::LeftButton, {}, confirm->button(1)->rect().center());
    // The summary follows once the ride is stored; "Cerrar" closes it and the page.
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(50ms);
        return dialog() != nullptr && dialog() != confirm.data() && page->model().isFinished();
    }));
    QTest::mouseClick(dialog()->button(0), Qt::LeftButton, {}, dialog()->button(0)->rect().center());
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        // An empty navigator is not enough: the launch that opened the page has to be over as
        // well.
        return root->navigator().top() == nullptr && !hub->isLaunching();
    }));
    auto rides = run(root->context().sessions.history(10));
    ASSERT_EQ(rides.value().size(), 1);
    EXPECT_EQ(rides.value().front().workoutName, buildDemoCircuit().name);
}

} // namespace
