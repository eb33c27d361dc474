/*
 * Runs WorkoutRunner against a fake clock, scheduler and trainer, so a test decides when time
 * passes and what the trainer reports or answers. Readings enter through emitMetrics, time through
 * ticks, and commands through start, pause, stop, the skips and the intensity steps; results are
 * read from the runner's state and from the targets and grades the fake trainer recorded. A
 * pedaling reading has to be emitted for a ride to last, as a runner without one counts as idle
 * and pauses itself after ten ticks. The notifications count adds up over a whole test, so some
 * tests compare it with an earlier value.
 */
#include "erg/workout_runner.h"

#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Equal start and end fractions of FTP give a step with a flat target, so the expected watts are
// the FTP times the fraction, rounded.
WorkoutInterval steady(Micros d, double ftp)
{
    return WorkoutInterval{.duration = d, .startFtp = ftp, .endFtp = ftp};
}

const TrainerMetrics kPedaling{.power = 180, .cadence = 90};
const TrainerMetrics kStopped{.power = 0, .cadence = 0};

class WorkoutRunnerTest : public ::testing::Test {
protected:
    // A test calls this before the other helpers, since runner is null until then. The runner is
    // also the connection's context, so the counting ends with it.
    void make(Workout workout, int ftp = 200)
    {
        runner = std::make_unique<WorkoutRunner>(trainer, std::move(workout), ftp, clock, scheduler);
        QObject::connect(runner.get(), &Observable::changed, runner.get(), [this] { ++notifications; });
    }
    void makeThreeSteps(int ftp = 200)
    {
        make(Workout{.name = QStringLiteral("three"),
                     .intervals = {steady(60s, 0.5), steady(30s, 1.0), steady(30s, 0.75)}},
             ftp);
    }
    // The fake trainer answers at once unless given a delay, so the coroutine has to be finished
    // by the time track returns. A failed assertion here ends only this helper, not the calling
    // test.
    void start()
    {
        auto started = test::track(runner->start());
        ASSERT_TRUE(started.done());
    }
    void run(QCoro::Task<> task)
    {
        auto done = test::track(std::move(task));
        ASSERT_TRUE(done.done());
    }
    // A tick is half a second, so ticks(2) moves the workout clock by 1 s while it runs.
    void ticks(int n) { scheduler.advance(WorkoutRunner::kTickInterval * n); }
    size_t writes() const { return trainer.targetPowers().size(); }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
    // Declared after the clock, scheduler and trainer it is built on, so it is destroyed before
    // them.
    std::unique_ptr<WorkoutRunner> runner;
    int notifications = 0;
};

TEST_F(WorkoutRunnerTest, AnUnchangedTargetIsWrittenEverySixthPushAndAChangeAtOnce)
{
    // 200 W for 10 s, then 1.005 × 200 = 201 W.
    make(Workout{.intervals = {steady(10s, 1.0), steady(10s, 1.005)}});
    trainer.emitMetrics(kPedaling);
    start();
    ASSERT_EQ(trainer.targetPowers(), std::vector<int>{200}) << "the start is the first push";

    std::vector<std::pair<int, int>> written; // (tick, watts)
    // Ticks go one at a time so that a write can be tied to the tick that caused it. Ticks 1 to 5
    // are pushes 2 to 6 and repeat 200 W unwritten.
    for (int tick = 1; tick <= 26; ++tick) {
        const size_t before = writes();
        ticks(1);
        if (writes() > before)
            written.emplace_back(tick, trainer.targetPowers().back());
    }
    // Pushes 7, 13 and 19 are ticks 6, 12 and 18; the change at 10 s (tick 20) goes out at once and restarts the count.
    const std::vector<std::pair<int, int>> expected{{6, 200}, {12, 200}, {18, 200}, {20, 201}, {26, 201}};
    EXPECT_EQ(written, expected);
}

TEST_F(WorkoutRunnerTest, WithoutErgNothingIsWrittenButTheCountStillRuns)
{
    make(Workout{.intervals = {steady(60s, 1.0)}});
    trainer.setSupports(false, false);
    trainer.emitMetrics(kPedaling);
    start();
    // The start and these twelve ticks are pushes 1 to 13, and the count restarts at the 7th and
    // 13th although nothing can be written. Five more ticks therefore stay silent and the sixth,
    // tick 18, writes.
    ticks(12);
    EXPECT_TRUE(trainer.targetPowers().empty());
    trainer.setSupports(true, false);
    ticks(5);
    EXPECT_TRUE(trainer.targetPowers().empty()) << "lastSentWatts already holds 200, so only the sixth push writes";
    ticks(1);
    EXPECT_EQ(trainer.targetPowers(), std::vector<int>{200});
}

TEST_F(WorkoutRunnerTest, WhatCountsAsPedaling)
{
    struct Case {
        const char* name;
        TrainerMetrics reading;
        bool pedaling;
    };
    // A cadence reading decides alone when there is one, which is why 150 W at cadence 0 is idle.
    // Without it the power has to be above 5 W, and a missing power counts as idle.
    const Case cases[] = {
        {"cadence 0 with 150 W", TrainerMetrics{.power = 150, .cadence = 0}, false},
        {"cadence 1", TrainerMetrics{.cadence = 1}, true},
        {"no cadence, 6 W", TrainerMetrics{.power = 6}, true},
        {"no cadence, 5 W", TrainerMetrics{.power = 5}, false},
        {"no cadence, negative power", TrainerMetrics{.power = -40}, false},
        {"nothing at all", TrainerMetrics{}, false},
    };
    for (const auto& c : cases) {
        FakeTrainer own;
        WorkoutRunner r(own, Workout{.intervals = {steady(60s, 1.0)}}, 200, clock, scheduler);
        own.emitMetrics(c.reading);
        test::track(r.start());
        ticks(10);
        EXPECT_EQ(r.state(), c.pedaling ? RunnerState::Running : RunnerState::Paused) << c.name;
    }
}

TEST_F(WorkoutRunnerTest, PausesItselfOnTheTenthIdleTickAndResumesWithPedaling)
{
    makeThreeSteps();
    trainer.emitMetrics(kStopped);
    start();
    ticks(9);
    EXPECT_EQ(runner->state(), RunnerState::Running) << "9 idle ticks are 4.5 s";
    ticks(1);
    EXPECT_EQ(runner->state(), RunnerState::Paused);
    EXPECT_TRUE(runner->autoPaused());
    EXPECT_EQ(runner->elapsed(), 5s);

    ticks(20);
    EXPECT_EQ(runner->elapsed(), 5s) << "the workout clock stands while paused";
    const int before = notifications;
    // The reading itself resumes the ride, before another tick runs.
    trainer.emitMetrics(TrainerMetrics{.cadence = 1});
    EXPECT_EQ(runner->state(), RunnerState::Running);
    EXPECT_FALSE(runner->autoPaused());
    EXPECT_GT(notifications, before);
    ticks(2);
    EXPECT_EQ(runner->elapsed(), 6s);
}

TEST_F(WorkoutRunnerTest, APedalStrokeRestartsTheIdleCount)
{
    makeThreeSteps();
    trainer.emitMetrics(kStopped);
    start();
    ticks(9);
    // Nine idle ticks, one with pedaling, then nine idle again: 18 idle ticks do not pause,
    // because ten have to come in a row.
    trainer.emitMetrics(kPedaling);
    ticks(1);
    trainer.emitMetrics(kStopped);
    ticks(9);
    EXPECT_EQ(runner->state(), RunnerState::Running);
    ticks(1);
    EXPECT_EQ(runner->state(), RunnerState::Paused);
}

TEST_F(WorkoutRunnerTest, AManualPauseIsNotResumedByPedaling)
{
    makeThreeSteps();
    trainer.emitMetrics(kPedaling);
    start();
    ticks(4);
    runner->pause();
    EXPECT_EQ(runner->state(), RunnerState::Paused);
    EXPECT_FALSE(runner->autoPaused());
    trainer.emitMetrics(kPedaling);
    ticks(20);
    EXPECT_EQ(runner->state(), RunnerState::Paused);
    EXPECT_EQ(runner->elapsed(), 2s);

    start();
    EXPECT_EQ(runner->state(), RunnerState::Running);
    ticks(2);
    EXPECT_EQ(runner->elapsed(), 3s);
}

TEST_F(WorkoutRunnerTest, PauseDuringAnAutoPauseKeepsItAutomatic)
{
    makeThreeSteps();
    start();
    // No reading was emitted, which counts as idle, so ten ticks bring on the automatic pause.
    ticks(10);
    ASSERT_TRUE(runner->autoPaused());
    const int before = notifications;
    // Were the pause turned into a manual one here, pedaling would no longer resume the ride.
    runner->pause();
    EXPECT_TRUE(runner->autoPaused());
    EXPECT_EQ(notifications, before);
    trainer.emitMetrics(kPedaling);
    EXPECT_EQ(runner->state(), RunnerState::Running);
}

TEST_F(WorkoutRunnerTest, StartFromAnAutoPauseResumesAndLeavesTheFlagUntilTheNextPause)
{
    makeThreeSteps();
    start();
    ticks(10);
    ASSERT_EQ(runner->state(), RunnerState::Paused);
    start();
    EXPECT_EQ(runner->state(), RunnerState::Running);
    // The flag can be true on a running runner, so it tells of an automatic pause only together
    // with state().
    EXPECT_TRUE(runner->autoPaused());
    runner->pause();
    EXPECT_FALSE(runner->autoPaused());
}

TEST_F(WorkoutRunnerTest, IntensityStepsStopAtHalfAndOneAndAHalf)
{
    // An FTP of 201 W puts both limits on a half watt, 301.5 and 100.5, so the rounding shows.
    make(Workout{.intervals = {steady(600s, 1.0)}}, 201);
    trainer.emitMetrics(kPedaling);
    start();

    for (int i = 0; i < 10; ++i)
        run(runner->increaseIntensity());
    // 1.0 + 10 × 0.05 drifts to 1.5000000000000004; the clamp lands exactly on the limit.
    EXPECT_EQ(runner->bias(), 1.5);
    EXPECT_EQ(runner->intensityPercent(), 150);
    EXPECT_EQ(runner->targetWatts(), 302) << "301.5 rounds half away from zero";
    EXPECT_EQ(trainer.targetPowers().back(), 302) << "a change of intensity is written at once";
    const size_t atLimit = writes();
    const int before = notifications;
    run(runner->increaseIntensity());
    EXPECT_EQ(writes(), atLimit);
    EXPECT_EQ(notifications, before) << "at a limit nothing happens";

    for (int i = 0; i < 20; ++i)
        run(runner->decreaseIntensity());
    EXPECT_EQ(runner->bias(), 0.5);
    EXPECT_EQ(runner->intensityPercent(), 50);
    EXPECT_EQ(runner->targetWatts(), 101) << "201 W × 0.5 = 100.5 rounds to 101";
    EXPECT_EQ(trainer.targetPowers().back(), 101);
}

TEST_F(WorkoutRunnerTest, IntensityOnAnIdleRunnerWritesNothing)
{
    make(Workout{.intervals = {steady(600s, 1.0)}}, 200);
    run(runner->increaseIntensity());
    EXPECT_EQ(runner->intensityPercent(), 105);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(trainer.targetPowers().empty());
    // A start from idle keeps the intensity chosen beforehand: 200 W × 1.05 = 210 W.
    start();
    EXPECT_EQ(trainer.targetPowers(), std::vector<int>{210});
}

TEST_F(WorkoutRunnerTest, SkipsAndJumpsInEveryState)
{
    makeThreeSteps();

    // Idle: the clock of a workout that has not started moves, nothing is written.
    run(runner->skipToInterval(1));
    EXPECT_EQ(runner->elapsed(), 60s);
    EXPECT_EQ(runner->state(), RunnerState::Idle);
    EXPECT_EQ(notifications, 1);
    run(runner->skipToInterval(3));
    run(runner->skipToInterval(-1));
    EXPECT_EQ(runner->state(), RunnerState::Idle) << "past the end or below 0 does nothing while idle";
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(trainer.targetPowers().empty());
    EXPECT_TRUE(trainer.grades().empty());

    // Running: the target of the new step goes out at once.
    trainer.emitMetrics(kPedaling);
    // Starting from idle keeps the clock where the skip put it, at 60 s, so the first target is
    // the second step's 200 W and not the first one's 100 W.
    start();
    EXPECT_EQ(trainer.targetPowers(), std::vector<int>{200});
    ticks(3);
    run(runner->skipToInterval(2));
    EXPECT_EQ(runner->elapsed(), 90s);
    EXPECT_EQ(trainer.targetPowers().back(), 150);

    // Backwards, and while paused.
    runner->pause();
    // The skip writes the new step's 100 W despite the pause, but the clock then stands at 0 s
    // through the ticks that follow.
    run(runner->skipToInterval(0));
    EXPECT_EQ(runner->elapsed(), 0s);
    EXPECT_EQ(runner->state(), RunnerState::Paused);
    EXPECT_EQ(trainer.targetPowers().back(), 100);
    ticks(4);
    EXPECT_EQ(runner->elapsed(), 0s);

    // From the step before the last, then from the last: finishes and lets the trainer go, once.
    start();
    run(runner->skipToNextInterval());
    EXPECT_EQ(runner->intervalIndex(), 1);
    run(runner->skipToNextInterval());
    EXPECT_EQ(runner->intervalIndex(), 2);
    run(runner->skipToNextInterval());
    EXPECT_EQ(runner->state(), RunnerState::Finished);
    EXPECT_EQ(runner->elapsed(), 120s);
    EXPECT_EQ(runner->remaining(), 0s);
    EXPECT_EQ(trainer.grades(), std::vector<Grade>{Grade{}});
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the tick is cancelled";

    // Finished: skips do nothing.
    const int before = notifications;
    run(runner->skipToInterval(0));
    run(runner->skipToNextInterval());
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(runner->elapsed(), 120s);
}

TEST_F(WorkoutRunnerTest, SkipPastTheEndReleasesATrainerWithoutSimulationAtZeroWatts)
{
    makeThreeSteps();
    trainer.setSupports(true, false);
    trainer.emitMetrics(kPedaling);
    start();
    runner->pause();
    // Index 7 is past the three steps, which finishes a paused runner though it does nothing to an
    // idle one. The release is a default Grade when the trainer takes simulation, and a target of
    // 0 W here, where it does not.
    run(runner->skipToInterval(7));
    EXPECT_EQ(runner->state(), RunnerState::Finished);
    EXPECT_EQ(trainer.targetPowers().back(), 0);
    EXPECT_TRUE(trainer.grades().empty());
}

TEST_F(WorkoutRunnerTest, TheEndReleasesTheTrainerOnceAndAStartBeginsAgain)
{
    make(Workout{.intervals = {steady(2s, 1.0)}});
    trainer.emitMetrics(kPedaling);
    start();
    ticks(3);
    EXPECT_EQ(runner->state(), RunnerState::Running);
    ticks(1);
    EXPECT_EQ(runner->state(), RunnerState::Finished) << "the first tick at 2 s ends it";
    ticks(20);
    EXPECT_EQ(trainer.grades(), std::vector<Grade>{Grade{}});
    EXPECT_EQ(runner->elapsed(), 2s);

    // A finished runner still takes an intensity step, but the start after it drops that step and
    // puts the clock back to 0 s, unlike a start from idle.
    run(runner->increaseIntensity());
    ASSERT_EQ(runner->intensityPercent(), 105);
    start();
    EXPECT_EQ(runner->state(), RunnerState::Running);
    EXPECT_EQ(runner->elapsed(), 0s);
    EXPECT_EQ(runner->intensityPercent(), 100);
    EXPECT_EQ(trainer.targetPowers().back(), 200);
}

TEST_F(WorkoutRunnerTest, StopGoesIdleAndReleasesTheTrainer)
{
    makeThreeSteps();
    trainer.emitMetrics(kPedaling);
    start();
    ticks(4);
    // This writes 105 W, so the 100 W seen last after the restart is a new write and shows that
    // the stop reset the intensity.
    run(runner->increaseIntensity());
    run(runner->stop());
    EXPECT_EQ(runner->state(), RunnerState::Idle);
    EXPECT_EQ(runner->elapsed(), 0s);
    EXPECT_EQ(runner->bias(), 1.0);
    EXPECT_EQ(trainer.grades(), std::vector<Grade>{Grade{}});
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // After the release the same target counts as new again.
    start();
    EXPECT_EQ(trainer.targetPowers().back(), 100);
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST_F(WorkoutRunnerTest, StepReadings)
{
    // The runner stays idle throughout: the readings follow from the clock position alone. At 60 s
    // of 120 s, 60 s remain in the workout and the whole 30 s in the step.
    makeThreeSteps(240);
    run(runner->skipToInterval(1));
    EXPECT_EQ(runner->intervalIndex(), 1);
    EXPECT_EQ(runner->currentInterval(), steady(30s, 1.0));
    EXPECT_EQ(runner->nextInterval(), steady(30s, 0.75));
    EXPECT_EQ(runner->targetWatts(), 240);
    EXPECT_EQ(runner->remaining(), 60s);
    EXPECT_EQ(runner->remainingInInterval(), 30s);

    run(runner->skipToInterval(2));
    EXPECT_EQ(runner->nextInterval(), std::nullopt) << "nothing after the last step";
    EXPECT_EQ(runner->targetWatts(), 180);
}

TEST_F(WorkoutRunnerTest, TheWorkoutClockIgnoresWallClockSteps)
{
    makeThreeSteps();
    trainer.emitMetrics(kPedaling);
    start();
    ticks(4);
    // Only the wall time jumps, back and then forward; elapsed time keeps to the ticks, 4 making 2
    // s and 6 making 3 s.
    clock.stepWall(-1h);
    EXPECT_EQ(runner->elapsed(), 2s);
    clock.stepWall(3h);
    ticks(2);
    EXPECT_EQ(runner->elapsed(), 3s);
}

TEST_F(WorkoutRunnerTest, DestroyingItEndsTicksAndLeavesTheTrainerAsItIs)
{
    makeThreeSteps();
    trainer.emitMetrics(kPedaling);
    start();
    const size_t written = writes();
    // Destruction is not a stop: it cancels the tick but sends nothing, so the trainer holds its
    // last target unless stop() ran first.
    runner.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    trainer.emitMetrics(kStopped);
    ticks(20);
    EXPECT_EQ(writes(), written);
    EXPECT_EQ(trainer.grades(), std::vector<Grade>{}) << "the trainer is not released";
}

TEST_F(WorkoutRunnerTest, ARunnerDestroyedWhileTheTrainerAnswersIsLeftAlone)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(WorkoutRunner&)> command;
        std::vector<int> powers;
        std::vector<Grade> grades;
    };
    const Case cases[] = {
        {"stop releasing the trainer", [](WorkoutRunner& r) { return r.stop(); }, {100}, {Grade{}}},
        {"a skip pushing its target", [](WorkoutRunner& r) { return r.skipToInterval(1); }, {100, 200}, {}},
        {"an intensity step", [](WorkoutRunner& r) { return r.increaseIntensity(); }, {100, 105}, {}},
    };
    for (const Case& c : cases) {
        FakeTrainer own;
        auto r = std::make_unique<WorkoutRunner>(own, Workout{.intervals = {steady(60s, 0.5), steady(60s, 1.0)}}, 200,
                                                 clock, scheduler);
        own.emitMetrics(kPedaling);
        ASSERT_TRUE(test::track(r->start()).done()) << c.name;
        QObject listener;
        int seen = 0;
        QObject::connect(r.get(), &Observable::changed, &listener, [&] { ++seen; });
        // The delay is set after the start, which therefore finishes at once, and before the
        // command, which is left waiting for the trainer's answer.
        own.setCommandDelay(scheduler, 2s);
        auto command = test::track(c.command(*r));
        ASSERT_FALSE(command.done()) << c.name;
        // The command's coroutine is suspended while its runner is destroyed. When the answer
        // arrives it has to end without using the runner's members, without failing and without a
        // notification.
        r.reset();
        EXPECT_EQ(scheduler.pendingCount(), 1) << c.name << ": only the trainer's answer";
        scheduler.advance(2s);
        EXPECT_TRUE(command.done()) << c.name;
        EXPECT_FALSE(command.failed()) << c.name;
        EXPECT_EQ(seen, 0) << c.name;
        EXPECT_EQ(own.targetPowers(), c.powers) << c.name;
        EXPECT_EQ(own.grades(), c.grades) << c.name;
    }
}

} // namespace
