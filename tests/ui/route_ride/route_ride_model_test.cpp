/*
 * Tests the ride model without a page, at moments when two ways of ending or resuming a ride
 * overlap, and over a very long ride. makeModel() opens a model over the fixture's services, with
 * hooks in place of the end question, the summary and the closing. Commands go in through
 * applyCommand() directly, with no companion poll between them, while ride() supplies trainer
 * reports and time.
 */
#include "route_ride_fixture.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// The model on its own, with hooks that the test drives: nothing closes unless a test says so.
class RouteRideModelTest : public RouteRideFixture {
protected:
    void SetUp() override
    {
        RouteRideFixture::SetUp();
        openApp();
    }

    std::unique_ptr<RouteRideModel> makeModel(CourseRoute route, RouteRideModel::Hooks hooks)
    {
        RouteRideScreen::Services s = services();
        auto model = std::make_unique<RouteRideModel>(
            trainer, RouteRideModel::Ride{.route = std::move(route), .profile = profile, .worldId = std::nullopt},
            s.engine, std::move(hooks));
        model->open();
        return model;
    }

    RideCommand command(const QString& type) { return RideCommand{.type = type, .value = {}, .target = {}}; }
};

TEST_F(RouteRideModelTest, AResumeAfterAStopDoesNotStartTheRide)
{
    // Declared before the model, so that it outlives the hook that counts into it.
    int summaries = 0;
    auto model = makeModel(straightRoute(QStringLiteral("Subida"), 3000, false, 0.05),
                           {.confirmEnd = {},
                            .showSummary = [&](RideOutcome) -> QCoro::Task<> {
                                ++summaries;
                                co_return;
                            },
                            .close = {}});
    model->applyCommand(command(QStringLiteral("stop")));
    model->applyCommand(command(QStringLiteral("resume")));
    // Five seconds on a 5 % climb give a wrongly started ride time to show itself through a sample
    // or a grade.
    ride(5s, 200);
    EXPECT_FALSE(model->isStarted());
    EXPECT_TRUE(model->isFinished());
    EXPECT_FALSE(model->controller().isRunning());
    EXPECT_TRUE(trainer.grades().empty());
    EXPECT_EQ(model->recorder().state(), RecorderState::Stopped);
    EXPECT_TRUE(model->recorder().samples().empty());
    EXPECT_EQ(summaries, 1);
}

// The end question is declined after 1 s, while a stop from the companion waits 3 s for the
// trainer. At 1.5 s the refusal is in and must not resume the recording; at 4.5 s the stop has
// gone through. The stored 20 s leave out both the question and the wait.
TEST_F(RouteRideModelTest, AStopWhileTheEndDialogIsOpenKeepsTheRecordingStopped)
{
    auto model = makeModel(straightRoute(QStringLiteral("Vuelta"), 2000, true),
                           {.confirmEnd = [this]() -> QCoro::Task<bool> {
                                // Sleeps in fake time, so the answer comes during the first ride()
                                // after the question.
                                co_await scheduler.sleep(1s);
                                co_return false;
                            },
                            .showSummary = {},
                            .close = {}});
    model->start();
    ride(20s, 200);
    auto ending = track(model->endWithConfirmation());
    EXPECT_EQ(model->recorder().state(), RecorderState::Paused);
    // The trainer takes 3 s to go flat: the end is still under way when the rider declines.
    trainer.setCommandDelay(scheduler, 3000ms);
    model->applyCommand(command(QStringLiteral("stop")));
    ride(1500ms, 200);
    ASSERT_TRUE(ending.done());
    EXPECT_EQ(model->recorder().state(), RecorderState::Paused);
    ride(3s, 200);
    EXPECT_EQ(model->recorder().state(), RecorderState::Stopped);
    ASSERT_TRUE(waitUntil([&] { return storedRides().size() == 1; }));
    EXPECT_NEAR(double(storedRides().front().duration.count()), 20, 1);
}

TEST_F(RouteRideModelTest, ALoopRiddenPastOneHundredMinutesKeepsTheWindowAndTheWholeAverage)
{
    auto model = makeModel(straightRoute(QStringLiteral("Vuelta"), 1000, true), {});
    model->start();
    model->selectMetric(MetricKey::Power);
    // 6010 s is ten seconds past 100 minutes, long enough for the series to be full and drop its
    // oldest values.
    ride(6010s, 200);
    EXPECT_EQ(model->series().progress().size(), RideSeries::kWindow);
    EXPECT_EQ(model->series().values(MetricKey::Power).size(), RideSeries::kWindow);
    EXPECT_EQ(model->series().averagePower(), 200);
    // Laps of 1 km: the lap now ridden began after the last fall of the progress.
    const std::vector<double>& progress = model->series().progress();
    const std::size_t lapStart = currentLapStart(progress);
    EXPECT_GT(lapStart, 0u);
    EXPECT_LT(progress[lapStart], progress[lapStart - 1]);
    // The overlay draws the current lap alone. Were there 100 values with the lap starting at
    // index 90, it would hold 10 of them.
    const MetricOverlayInputs overlay = routeOverlayInputs(model->series(), model->selected());
    EXPECT_EQ(overlay.xs.size(), progress.size() - lapStart);
}

} // namespace
