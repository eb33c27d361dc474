/*
 * Runs route rides on a fake clock, scheduler and trainer, and checks the grades sent, the rider's
 * physics and the change notifications. A test emits a power reading and advances the scheduler;
 * at 500 ms intervals a step moves the virtual rider, takes the grade at the new distance, sends
 * it, and notifies once the trainer has answered. start(), stop() and the steps can wait on the
 * trainer, so some tests set a command delay to stop, restart or destroy the controller in the
 * middle of a wait. Readings have to be emitted before the steps that should use them, because old
 * ones count as 0 W.
 */
#include "routes/route_ride_controller.h"

#include "recording/session_recorder.h"

#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// 1 km at +5 %, then 1 km at −2 %.
CourseRoute hill(bool loop = false)
{
    return CourseRoute{
        .name = QStringLiteral("Colina"), .points = {{0.0, 100.0}, {1000.0, 150.0}, {2000.0, 130.0}}, .loop = loop};
}

// The clock comes before the scheduler that is built on it. Tests hold their controller as a
// local, so it is destroyed before these fakes.
class RouteRideControllerTest : public ::testing::Test {
protected:
    void SetUp() override { trainer.setConnectionState(TrainerConnectionState::Connected); }

    // Returned by pointer so that a test can destroy the controller at a chosen moment with
    // reset().
    std::unique_ptr<RouteRideController> make(CourseRoute route)
    {
        return std::make_unique<RouteRideController>(std::move(route), trainer, clock, scheduler);
    }

    // A reading every second, as the trainer re-emits its metrics.
    void pedal(int watts, Micros duration)
    {
        // The reading goes out before time moves, so both steps within the second see it at most 1
        // s old, inside the 5 s limit. A duration of 3 s gives three readings, at 0, 1 and 2 s.
        for (Micros t{0}; t < duration; t += 1s) {
            trainer.emitMetrics(TrainerMetrics{.power = watts});
            scheduler.advance(1s);
        }
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
};

TEST_F(RouteRideControllerTest, GradeIsSentBeforeTheFirstStepThenFollowsTheRoute)
{
    auto controller = make(hill());
    trainer.emitMetrics(TrainerMetrics{.power = 250});
    QSignalSpy changed(controller.get(), &Observable::changed);

    // The hill begins at 5 %, yet the start sends flat: the route's own grade arrives only with
    // the first step. With no command delay the coroutine finishes within the call, so other tests
    // drop the tracker at once.
    auto started = test::track(controller->start());
    ASSERT_TRUE(started.done());
    EXPECT_EQ(trainer.grades(), std::vector<Grade>{Grade{}}) << "flat before the first step";
    EXPECT_EQ(controller->power(), 250.0) << "the trainer's last reading at start";
    EXPECT_EQ(changed.count(), 0);

    scheduler.advance(500ms);
    ASSERT_EQ(trainer.grades().size(), 2u);
    EXPECT_DOUBLE_EQ(trainer.grades().back().fraction(), 0.05);
    EXPECT_DOUBLE_EQ(controller->grade().fraction(), 0.05);
    EXPECT_EQ(changed.count(), 1);

    // The physics of that step: from rest, 250 W for 0.5 s on the flat start grade.
    VirtualRider reference;
    // A step moves the rider on the grade in force before it, and only then takes the new one from
    // the route. A reference run at 5 % would come out shorter.
    reference.advance(500ms, Grade{}, 250.0);
    EXPECT_DOUBLE_EQ(controller->distanceMeters(), reference.distance());
    EXPECT_DOUBLE_EQ(controller->speedKmh(), reference.speed() * 3.6);
    const RidePosition position = controller->position();
    EXPECT_DOUBLE_EQ(position.distanceMeters, reference.distance());
    EXPECT_DOUBLE_EQ(*position.altitudeMeters, 100.0 + 0.05 * reference.distance());
}

TEST_F(RouteRideControllerTest, TheRecorderStoresTheRoutesAltitude)
{
    auto controller = make(hill());
    // The lambda holds the controller by reference and reads its position at the moment of the
    // call, so the controller has to live as long as the recorder may ask.
    SessionRecorder recorder(
        trainer, [&] { return controller->position(); }, SessionRecorder::Options{.workoutName = hill().name}, clock,
        scheduler);
    test::track(controller->start());
    recorder.start();
    pedal(260, 20s);
    const RecordedSession ride = recorder.stop();
    test::track(controller->stop());

    ASSERT_GE(ride.samples.size(), 19u);
    for (const RecordedSample& s : ride.samples) {
        ASSERT_TRUE(s.altitudeMeters && s.distanceMeters);
        // Altitude and distance have to come from the same position: a sample at 40 m must read
        // 100 + 0.05 * 40 = 102 m.
        EXPECT_DOUBLE_EQ(*s.altitudeMeters, hill().elevationAt(*s.distanceMeters));
    }
    EXPECT_GT(*ride.samples.back().altitudeMeters, 100.0);
}

TEST_F(RouteRideControllerTest, ANonLoopRouteStopsItselfAtTheEnd)
{
    auto controller = make(CourseRoute{.points = {{0.0, 10.0}, {60.0, 10.0}}});
    QSignalSpy changed(controller.get(), &Observable::changed);
    test::track(controller->start());

    int steps = 0;
    // Each pass is one step, which the notification count below relies on. The cap of 400 steps,
    // 200 s of riding, ends the loop if the route does not finish.
    while (controller->isRunning() && steps < 400) {
        trainer.emitMetrics(TrainerMetrics{.power = 300});
        scheduler.advance(500ms);
        ++steps;
    }
    ASSERT_FALSE(controller->isRunning());
    EXPECT_TRUE(controller->isFinished());
    // The last step may carry the rider past 60 m, so the distance can exceed the length while
    // progress is held at exactly 1.
    EXPECT_GE(controller->distanceMeters(), 60.0);
    EXPECT_EQ(controller->progress(), 1.0);
    EXPECT_EQ(trainer.grades().back(), Grade{}) << "flattened at the end";
    EXPECT_EQ(changed.count(), steps + 1) << "the last step notifies twice: step and stop";
    EXPECT_EQ(scheduler.pendingCount(), 0);

    const size_t sent = trainer.grades().size();
    scheduler.advance(10s);
    EXPECT_EQ(trainer.grades().size(), sent);
}

TEST_F(RouteRideControllerTest, ARouteOfNoLengthFinishesAtTheFirstStep)
{
    // A single point gives a length of 0. Progress then has to read 0, before and after the
    // finish, and not the NaN of 0 / 0.
    auto controller = make(CourseRoute{.points = {{0.0, 50.0}}});
    EXPECT_EQ(controller->progress(), 0.0);
    test::track(controller->start());
    scheduler.advance(500ms);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(controller->progress(), 0.0);
    // The start, the first step and the stop it triggers send one flat grade each.
    EXPECT_EQ(trainer.grades(), (std::vector<Grade>{Grade{}, Grade{}, Grade{}}));
}

TEST_F(RouteRideControllerTest, OnALoopProgressRestartsAndTheRideNeverEnds)
{
    auto controller = make(CourseRoute{.points = {{0.0, 0.0}, {100.0, 0.0}}, .loop = true});
    test::track(controller->start());
    pedal(350, 60s);
    // Distance keeps adding up over the laps and only progress wraps: 250 m on this 100 m loop is
    // 50 m into the third lap, so progress is 0.5.
    EXPECT_GT(controller->distanceMeters(), 200.0);
    EXPECT_TRUE(controller->isRunning());
    EXPECT_FALSE(controller->isFinished());
    EXPECT_NEAR(controller->progress(), std::fmod(controller->distanceMeters(), 100.0) / 100.0, 1e-12);
}

TEST_F(RouteRideControllerTest, ATrainerWithoutSimulationReceivesNoGradeButThePhysicsFeelsIt)
{
    trainer.setSupports(true, false);
    auto onHill = make(hill());
    test::track(onHill->start());
    pedal(250, 30s);
    // Stopped before the flat ride begins: both rides share the scheduler, and a running hill ride
    // would go on gaining distance. The check below also shows that the flat grades of start and
    // stop are held back.
    test::track(onHill->stop());
    EXPECT_TRUE(trainer.grades().empty());

    FakeTrainer flatTrainer;
    flatTrainer.setConnectionState(TrainerConnectionState::Connected);
    RouteRideController onFlat(CourseRoute{.points = {{0.0, 0.0}, {2000.0, 0.0}}}, flatTrainer, clock, scheduler);
    test::track(onFlat.start());
    for (int i = 0; i < 30; ++i) {
        flatTrainer.emitMetrics(TrainerMetrics{.power = 250});
        scheduler.advance(1s);
    }
    EXPECT_LT(onHill->distanceMeters(), onFlat.distanceMeters() - 20.0) << "5 % is felt";
}

TEST_F(RouteRideControllerTest, NoPowerReadingMeansZeroWatts)
{
    struct Case {
        const char* what;
        std::function<void(FakeTrainer&, FakeClock&)> loseThePower;
    };
    const Case cases[] = {
        {"a reading without power", [](FakeTrainer& t, FakeClock&) { t.emitMetrics(TrainerMetrics{.cadence = 90}); }},
        {"the link drops",
         [](FakeTrainer& t, FakeClock&) { t.setConnectionState(TrainerConnectionState::Disconnected); }},
        {"the link is being restored",
         [](FakeTrainer& t, FakeClock&) { t.setConnectionState(TrainerConnectionState::Connecting); }},
        // The trainer stops sending anything at all.
        {"no reading for over 5 s", [](FakeTrainer&, FakeClock& c) { c.advance(5001ms); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh fakes for each case, as the cases change the link or push the clock ahead.
        FakeClock caseClock;
        FakeScheduler caseScheduler(caseClock);
        FakeTrainer caseTrainer;
        caseTrainer.setConnectionState(TrainerConnectionState::Connected);
        // 5 km leaves room for the long coast below; reaching the end would stop the steps before
        // the rider stands.
        RouteRideController controller(CourseRoute{.points = {{0.0, 0.0}, {5000.0, 0.0}}}, caseTrainer, caseClock,
                                       caseScheduler);
        caseTrainer.emitMetrics(TrainerMetrics{.power = 300});
        test::track(controller.start());
        caseScheduler.advance(1s);
        EXPECT_EQ(controller.power(), 300.0);

        c.loseThePower(caseTrainer, caseClock);
        // Read before another step runs, so the loss has to show at once. In the silent case only
        // the clock moves, and the reading, already 1 s old, becomes 6.001 s old.
        EXPECT_EQ(controller.power(), 0.0);
        // With 0 W on the flat the rider only slows down, and then stands.
        const double before = controller.speedKmh();
        caseScheduler.advance(1s);
        EXPECT_LT(controller.speedKmh(), before);
        // Ten minutes of coasting: the speed has to reach exactly 0, not just come close to it.
        for (int i = 0; i < 600; ++i)
            caseScheduler.advance(1s);
        EXPECT_EQ(controller.speedKmh(), 0.0);
    }
}

TEST_F(RouteRideControllerTest, AReadingExactlyFiveSecondsOldStillCounts)
{
    auto controller = make(hill());
    trainer.emitMetrics(TrainerMetrics{.power = 200});
    test::track(controller->start());
    // Only the clock moves, so no step runs and the reading is exactly 5 s old: the limit includes
    // its end.
    clock.advance(5s);
    EXPECT_EQ(controller->power(), 200.0);
    trainer.emitMetrics(TrainerMetrics{.power = -12});
    EXPECT_EQ(controller->power(), 0.0) << "a negative reading is no brake";
}

TEST_F(RouteRideControllerTest, AStallCountsAsTwoSeconds)
{
    auto controller = make(CourseRoute{.points = {{0.0, 0.0}, {10'000.0, 0.0}}});
    trainer.emitMetrics(TrainerMetrics{.power = 250});
    test::track(controller->start());
    scheduler.advance(500ms);
    const double before = controller->distanceMeters();
    VirtualRider reference;
    reference.advance(500ms, Grade{}, 250.0);

    // The machine sleeps for a minute; the trainer had just sent a reading when it woke up.
    clock.advance(60s);
    // Emitted after the jump, since a reading from before it would be over 60 s old and count as 0
    // W.
    trainer.emitMetrics(TrainerMetrics{.power = 250});
    // The overdue step finds a minute gone but moves the rider by 2 s in a single advance, as the
    // reference does next. Splitting it into smaller advances could give a different distance.
    scheduler.runDue();
    reference.advance(2s, Grade{}, 250.0);
    EXPECT_DOUBLE_EQ(controller->distanceMeters(), reference.distance());
    // A bound that does not lean on the reference: two seconds at 15 m/s are 30 m.
    EXPECT_LT(controller->distanceMeters() - before, 2.0 * 15.0);
}

TEST_F(RouteRideControllerTest, StopWhileStartWaitsOnTheTrainerWins)
{
    trainer.setCommandDelay(scheduler, 1s);
    auto controller = make(hill());
    trainer.emitMetrics(TrainerMetrics{.power = 250});
    QSignalSpy changed(controller.get(), &Observable::changed);

    auto started = test::track(controller->start());
    EXPECT_FALSE(started.done()) << "waiting on the trainer's answer";
    scheduler.advance(200ms);
    // The stop comes 800 ms before the start's answer. When the start resumes it has to notice
    // this and arm no timer, or the next 5 s would bring steps, more grades and some distance.
    auto stopped = test::track(controller->stop());
    scheduler.advance(5s);

    EXPECT_TRUE(started.done());
    EXPECT_TRUE(stopped.done());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no step timer";
    EXPECT_EQ(trainer.grades(), (std::vector<Grade>{Grade{}, Grade{}})) << "start's flat grade, then stop's";
    EXPECT_EQ(controller->distanceMeters(), 0.0);
    EXPECT_EQ(changed.count(), 1) << "the stop";

    // Stop, then a new start, both while the first start still waits: only the new start's timer runs.
    FakeTrainer slow;
    slow.setConnectionState(TrainerConnectionState::Connected);
    slow.setCommandDelay(scheduler, 1s);
    RouteRideController again(hill(), slow, clock, scheduler);
    auto first = test::track(again.start());
    auto stop = test::track(again.stop());
    auto second = test::track(again.start());
    scheduler.advance(1s);
    ASSERT_TRUE(first.done() && stop.done() && second.done());
    // When the first start resumes, the controller is running again because of the second, so
    // asking whether it runs is not enough: the first has to know it was overtaken. Two timers
    // would mean two steps in each 500 ms.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    // The step timer starts with the trainer's answer at 1 s, not with the call, so the first step
    // falls at 1.5 s.
    scheduler.advance(500ms);
    EXPECT_EQ(slow.grades().size(), 4u) << "start, stop, start, then one step";
    // Let the step's and the stop's commands be answered before the fakes go.
    auto last = test::track(again.stop());
    scheduler.advance(2s);
    EXPECT_TRUE(last.done());
}

TEST_F(RouteRideControllerTest, StartsOnceAndRestartsWhereItStopped)
{
    auto controller = make(hill(true));
    test::track(controller->start());
    // Starting a running controller has to do nothing: a second timer would double the steps.
    test::track(controller->start());
    EXPECT_EQ(trainer.grades().size(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 1);

    pedal(280, 20s);
    test::track(controller->stop());
    test::track(controller->stop());
    // Distance and grade are read after the stop: the controller keeps both, although the trainer
    // itself was just set flat, and the restart goes on from them.
    const double distance = controller->distanceMeters();
    const Grade grade = controller->grade();
    EXPECT_EQ(trainer.grades().back(), Grade{});
    scheduler.advance(10s);
    EXPECT_EQ(controller->distanceMeters(), distance);

    const size_t sent = trainer.grades().size();
    test::track(controller->start());
    EXPECT_EQ(trainer.grades().size(), sent + 1);
    EXPECT_EQ(trainer.grades().back(), grade) << "a restart sets the grade under the rider";
    pedal(280, 1s);
    EXPECT_GT(controller->distanceMeters(), distance);
}

TEST_F(RouteRideControllerTest, DraftFactorIsClamped)
{
    auto controller = make(hill());
    struct Case {
        double set;
        double reads;
    };
    // The range is 0 to 0.5. NaN needs its own handling, as ordering comparisons with it are false
    // and a plain clamp would let it through.
    for (const Case& c : {Case{0.8, 0.5}, Case{-1.0, 0.0}, Case{0.3, 0.3}, Case{std::nan(""), 0.0}}) {
        controller->setDraftFactor(c.set);
        EXPECT_EQ(controller->draftFactor(), c.reads) << c.set;
    }
}

TEST_F(RouteRideControllerTest, DestroyingItEndsEverythingWithoutFlatteningTheTrainer)
{
    auto controller = make(hill());
    QSignalSpy changed(controller.get(), &Observable::changed);
    test::track(controller->start());
    pedal(250, 3s);
    const int seen = changed.count();
    const size_t sent = trainer.grades().size();
    // The ride must be on the climb by now, so that the trainer has a grade to keep.
    ASSERT_GT(trainer.grades().back(), Grade{});

    // Destruction has to cancel the step timer and end the listening to the trainer; the reading
    // emitted next would otherwise reach an object that is gone.
    controller.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    trainer.emitMetrics(TrainerMetrics{.power = 400});
    scheduler.advance(5s);
    EXPECT_EQ(changed.count(), seen);
    EXPECT_EQ(trainer.grades().size(), sent) << "the trainer keeps its grade";
}

TEST_F(RouteRideControllerTest, AControllerDestroyedWhileStopFlattensTheTrainerIsLeftAlone)
{
    auto controller = make(hill());
    test::track(controller->start());
    pedal(250, 3s);
    QObject listener;
    int seen = 0;
    // Connected after the ride, so that seen counts only what the stop would notify.
    QObject::connect(controller.get(), &Observable::changed, &listener, [&] { ++seen; });
    // Set only now: the start and the steps were answered at once, which leaves the stop's flat
    // grade as the one command in flight.
    trainer.setCommandDelay(scheduler, 2s);
    auto stopping = test::track(controller->stop());
    ASSERT_FALSE(stopping.done());
    EXPECT_EQ(trainer.grades().back(), Grade{});
    // stop() is suspended at this point and resumes with its controller gone. It still has to end
    // normally, without touching the controller or notifying.
    controller.reset();
    EXPECT_EQ(scheduler.pendingCount(), 1) << "only the trainer's answer";
    scheduler.advance(2s);
    EXPECT_TRUE(stopping.done());
    EXPECT_FALSE(stopping.failed());
    EXPECT_EQ(seen, 0);
}

TEST_F(RouteRideControllerTest, AControllerDestroyedWhileAStepWaitsIsLeftAlone)
{
    trainer.setCommandDelay(scheduler, 2s);
    auto controller = make(hill());
    QObject listener;
    int seen = 0;
    QObject::connect(controller.get(), &Observable::changed, &listener, [&] { ++seen; });
    auto started = test::track(controller->start());
    scheduler.advance(2s); // the start's answer
    ASSERT_TRUE(started.done());
    ASSERT_EQ(trainer.grades().size(), 1u);

    // No reading was emitted, so the rider has 0 W and stays at 0 m; the step still sends the 5 %
    // found there.
    scheduler.advance(500ms); // a step sends its grade and waits
    ASSERT_EQ(trainer.grades().size(), 2u);
    EXPECT_DOUBLE_EQ(trainer.grades().back().fraction(), 0.05);
    ASSERT_EQ(seen, 0) << "the step is still waiting on the trainer";
    ASSERT_EQ(scheduler.pendingCount(), 2) << "the step timer and the trainer's answer";

    controller.reset();
    EXPECT_EQ(scheduler.pendingCount(), 1) << "only the trainer's answer to the step";
    trainer.emitMetrics(TrainerMetrics{.power = 400});
    // The answer falls due 2 s after the step sent its grade, within these 5 s, so the suspended
    // step does resume after the destruction.
    scheduler.advance(5s);
    EXPECT_EQ(trainer.grades().size(), 2u) << "no grade after the destruction, not even a flat one";
    EXPECT_EQ(seen, 0) << "the answered step notifies nobody";
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

} // namespace
