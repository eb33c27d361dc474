/*
 * Runs a session recorder on fake time and checks the samples, moving time and notifications it
 * produces. Advancing the scheduler moves the clock and fires ticks as they fall due, while
 * advancing the clock alone and then calling runDue makes a tick late. On a tick the recorder
 * combines the latest trainer readings, one position from the fixture's callback and, in a
 * workout, the runner's target and step. Moving time grows by the gap between ticks, limited to
 * two seconds, and the samples follow its whole seconds. Pausing the recorder or its runner stops
 * that growth, and stopping freezes the ride.
 */
#include "recording/session_recorder.h"

#include "coro_helpers.h"
#include "erg/workout_runner.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"

#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Holds the fakes and at most one recorder. A test first calls one of the two make functions,
// which also hook up the notification counter; until then the recorder pointer is null.
class SessionRecorderTest : public ::testing::Test {
protected:
    // A route ride: no runner, the position source gives an altitude.
    void makeRouteRecorder()
    {
        recorder = std::make_unique<SessionRecorder>(
            trainer, [this] { return nextPosition(true); },
            SessionRecorder::Options{.workoutName = QStringLiteral("Circuito"), .ftpWatts = 250}, clock, scheduler);
        wire();
    }
    // A workout ride with its runner: 60 s at 0.5, then 60 s at 1.0 of 200 W.
    void makeWorkoutRecorder()
    {
        runner = std::make_unique<WorkoutRunner>(
            trainer,
            Workout{.name = QStringLiteral("Fondo"),
                    .intervals = {WorkoutInterval{.duration = 60s, .startFtp = 0.5, .endFtp = 0.5},
                                  WorkoutInterval{.duration = 60s, .startFtp = 1.0, .endFtp = 1.0}}},
            200, clock, scheduler);
        recorder = std::make_unique<SessionRecorder>(
            trainer, [this] { return nextPosition(false); },
            SessionRecorder::Options{.workoutName = QStringLiteral("Fondo"), .ftpWatts = 200, .runner = runner.get()},
            clock, scheduler);
        wire();
    }
    void wire()
    {
        // The recorder is sender and context at once, so the connection ends with it. The counter
        // itself is not reset when another recorder is made.
        QObject::connect(recorder.get(), &Observable::changed, recorder.get(), [this] { ++notifications; });
    }
    RidePosition nextPosition(bool withAltitude)
    {
        // Counting the calls makes positions traceable: the third call gives 24 m and, on a route,
        // 103 m of altitude, so a sample shows which call filled it.
        ++positionCalls;
        return RidePosition{.speedKmh = 30.0,
                            .distanceMeters = 8.0 * positionCalls,
                            .altitudeMeters = withAltitude ? std::optional<double>(100.0 + positionCalls)
                                                           : std::nullopt};
    }
    void startRunner()
    {
        // Also used to resume a paused runner. The start must complete without any time passing; a
        // failed assertion here leaves this helper but not the calling test.
        auto started = test::track(runner->start());
        ASSERT_TRUE(started.done());
    }
    std::vector<Micros> elapsedOfSamples() const
    {
        std::vector<Micros> out;
        for (const auto& s : recorder->samples())
            out.push_back(s.elapsed);
        return out;
    }

    // Members are destroyed in reverse order, so the recorder goes before the runner whose raw
    // pointer it was given, and both go before the trainer, scheduler and clock they were built
    // with.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
    std::unique_ptr<WorkoutRunner> runner;
    std::unique_ptr<SessionRecorder> recorder;
    int notifications = 0;
    int positionCalls = 0;
};

TEST_F(SessionRecorderTest, OneSamplePerSecondWithTheLatestReadingsAndThePosition)
{
    makeRouteRecorder();
    const WallTime started = clock.now();
    trainer.emitMetrics(TrainerMetrics{.power = 999}); // before the start: not the recorder's
    recorder->start();
    EXPECT_EQ(recorder->state(), RecorderState::Recording);
    EXPECT_EQ(notifications, 1);

    scheduler.advance(1s);
    // The trainer's 31.0 km/h differs from the position's 30.0 on purpose: the expected sample
    // below holds 30.0, so speed comes from the position source.
    trainer.emitMetrics(TrainerMetrics{.power = 210, .cadence = 88, .speedKmh = 31.0, .heartRate = 141});
    scheduler.advance(2s);
    ASSERT_EQ(recorder->samples().size(), 3u);
    EXPECT_EQ(recorder->elapsed(), 3s);
    // One for the start and one for each of the three samples; new trainer readings alone do not
    // notify.
    EXPECT_EQ(notifications, 4);

    const RecordedSample& first = recorder->samples()[0];
    EXPECT_EQ(first.elapsed, 1s);
    EXPECT_EQ(first.timestamp, started + 1s);
    EXPECT_EQ(first.power, std::nullopt) << "readings only count once the recorder listens";
    const RecordedSample expected{.elapsed = 3s,
                                  .timestamp = started + 3s,
                                  .power = 210,
                                  .cadence = 88,
                                  .heartRate = 141,
                                  .speedKmh = 30.0,
                                  .distanceMeters = 24.0,
                                  .intervalIndex = std::nullopt,
                                  .altitudeMeters = 103.0,
                                  .targetWatts = std::nullopt};
    EXPECT_EQ(recorder->samples()[2], expected) << "a route ride has no target and no step";
}

TEST_F(SessionRecorderTest, WorkoutSamplesCarryTargetAndStepAndNoAltitude)
{
    makeWorkoutRecorder();
    trainer.emitMetrics(TrainerMetrics{.power = 100, .cadence = 90});
    startRunner();
    recorder->start();
    scheduler.advance(3s);
    ASSERT_EQ(recorder->samples().size(), 3u);
    for (const auto& s : recorder->samples()) {
        // Half of the 200 W FTP; after the skip to the second interval the target is 1.0 * 200 =
        // 200 W.
        EXPECT_EQ(s.targetWatts, 100);
        EXPECT_EQ(s.intervalIndex, 0);
        EXPECT_EQ(s.altitudeMeters, std::nullopt);
    }
    auto skipped = test::track(runner->skipToInterval(1));
    scheduler.advance(1s);
    EXPECT_EQ(recorder->samples().back().targetWatts, 200);
    EXPECT_EQ(recorder->samples().back().intervalIndex, 1);

    // The runner finishes 60 s after the skip; a finished runner records nothing.
    scheduler.advance(58s);
    EXPECT_EQ(runner->state(), RunnerState::Running);
    scheduler.advance(1s);
    ASSERT_EQ(runner->state(), RunnerState::Finished);
    // Read after the finish instead of written as a number, so the test leaves open whether the
    // tick at the finishing instant itself counts.
    const size_t atTheEnd = recorder->samples().size();
    const Micros movingTime = recorder->elapsed();
    scheduler.advance(30s);
    EXPECT_EQ(recorder->samples().size(), atTheEnd);
    EXPECT_EQ(recorder->elapsed(), movingTime);
}

TEST_F(SessionRecorderTest, APausedRunnerAddsNeitherMovingTimeNorSamples)
{
    makeWorkoutRecorder();
    trainer.emitMetrics(TrainerMetrics{.cadence = 90});
    startRunner();
    recorder->start();
    scheduler.advance(5s);
    ASSERT_EQ(recorder->elapsed(), 5s);

    // Pauses between two ticks. The tick at 6 s finds the runner paused, so these 300 ms never
    // reach the moving time.
    scheduler.advance(300ms);
    runner->pause();
    scheduler.advance(30s);
    EXPECT_EQ(recorder->elapsed(), 5s);
    EXPECT_EQ(recorder->samples().size(), 5u);

    startRunner();
    // Resuming at 35.3 s, the tick at 36 s adds the full second since the tick at 35 s, although
    // the runner ran for just 700 ms of it.
    scheduler.advance(700ms); // the recorder's next tick
    EXPECT_EQ(recorder->elapsed(), 6s) << "only the gap since the previous tick counts";
    EXPECT_EQ(recorder->samples().size(), 6u);

    // Auto-pause works the same way.
    trainer.emitMetrics(TrainerMetrics{.cadence = 0});
    // Five of these twenty ticks count, 6 + 5 = 11, and the other fifteen find the runner paused.
    scheduler.advance(20s);
    EXPECT_EQ(runner->state(), RunnerState::Paused);
    EXPECT_EQ(recorder->elapsed(), 11s) << "the runner ran 5 s before pausing itself";
}

TEST_F(SessionRecorderTest, WallClockStepsNeitherBendMovingTimeNorReorderSamples)
{
    makeRouteRecorder();
    recorder->start();
    scheduler.advance(3s);
    const WallTime beforeStep = clock.now();

    // Moves the wall clock without touching the time that gaps are measured with. Moving time
    // keeps growing by one second a tick, while the timestamps jump back two hours.
    clock.stepWall(-2h);
    scheduler.advance(2s);
    EXPECT_EQ(recorder->elapsed(), 5s);
    EXPECT_EQ(recorder->samples()[3].timestamp, beforeStep - 2h + 1s) << "timestamps stay wall time";

    clock.stepWall(+5h);
    scheduler.advance(1s);
    EXPECT_EQ(recorder->elapsed(), 6s);
    const std::vector<Micros> expected{1s, 2s, 3s, 4s, 5s, 6s};
    // Elapsed times stay in order through both steps even though the timestamps do not, so elapsed
    // is the field that orders a ride.
    EXPECT_EQ(elapsedOfSamples(), expected);

    const RecordedSession session = recorder->stop();
    EXPECT_EQ(session.duration, 6s);
    EXPECT_GE(session.duration, 0s);
}

TEST_F(SessionRecorderTest, AStallCountsAtMostTwoSeconds)
{
    makeRouteRecorder();
    recorder->start();
    scheduler.advance(3s);
    // The loop was blocked (or the machine slept) for ten minutes; the overdue tick fires once.
    clock.advance(10min);
    scheduler.runDue();
    // The ten-minute gap is cut to two seconds, 3 + 2 = 5, and the rest of the stall is lost. The
    // following tick adds a normal second, so the cut applies to one gap at a time.
    EXPECT_EQ(recorder->elapsed(), 5s);
    scheduler.advance(1s);
    EXPECT_EQ(recorder->elapsed(), 6s);
    ASSERT_EQ(recorder->samples().size(), 6u) << "the second the stall passed gets its own sample";
    const std::vector<Micros> expected{1s, 2s, 3s, 4s, 5s, 6s};
    EXPECT_EQ(elapsedOfSamples(), expected);
}

TEST_F(SessionRecorderTest, ASkippedSecondCarriesTheLateTicksReadingsAtItsOwnTime)
{
    makeRouteRecorder();
    recorder->start();
    scheduler.advance(3s);
    QSignalSpy recorded(recorder.get(), &SessionRecorder::sampleRecorded);
    const int notifiedBefore = notifications;
    trainer.emitMetrics(TrainerMetrics{.power = 240, .cadence = 92, .heartRate = 150});
    clock.advance(2600ms);
    // Taken before the tick runs, as the reference for both timestamps: the late sample gets this
    // time and the filled one a second less.
    const WallTime lateTickAt = clock.now();
    scheduler.runDue();

    ASSERT_EQ(recorder->samples().size(), 5u);
    const RecordedSample& filled = recorder->samples()[3];
    const RecordedSample& late = recorder->samples()[4];
    // 2.6 s are cut to 2 s, so moving time goes from 3 s to 5 s and passes second 4 without a tick
    // of its own.
    EXPECT_EQ(late.elapsed, 5s) << "the gap is clamped";
    EXPECT_EQ(late.timestamp, lateTickAt);
    // The filled sample shares all readings and the position with the late one; just its elapsed
    // time and timestamp are moved back by a second.
    RecordedSample expectedFilled = late;
    expectedFilled.elapsed = 4s;
    expectedFilled.timestamp = lateTickAt - 1s;
    EXPECT_EQ(filled, expectedFilled);
    EXPECT_EQ(positionCalls, 4) << "one position a tick";
    ASSERT_EQ(recorded.count(), 2) << "each sample is announced";
    EXPECT_EQ(recorded.at(0).at(0).value<RecordedSample>(), filled);
    EXPECT_EQ(recorded.at(1).at(0).value<RecordedSample>(), late);
    EXPECT_EQ(notifications - notifiedBefore, 2);
}

TEST_F(SessionRecorderTest, LateTicksLeaveOneSampleForEachWholeSecondOfMovingTime)
{
    // One step of a case: the time since the previous tick, and whether the recorder is paused
    // while that tick falls due.
    struct Tick {
        Millis gap;
        bool paused = false;
    };
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
        Micros movingTime;
    };
    // Moving time is the sum of the unpaused gaps, each cut to 2 s. For "2.6 s late off a whole
    // second" it goes 1, 2.5, 4.5, 5.5: the third tick jumps from second 2 to second 4, so second
    // 3 is filled in and five samples result.
    const Case cases[] = {
        {"1.4 s late on a whole second", {{1000ms}, {1000ms}, {1400ms}, {1000ms}}, 4400ms},
        {"1.4 s late across two seconds", {{1000ms}, {1700ms}, {1400ms}, {1000ms}}, 5100ms},
        {"2.6 s late on a whole second", {{1000ms}, {1000ms}, {2600ms}, {1000ms}}, 5s},
        {"2.6 s late off a whole second", {{1000ms}, {1500ms}, {2600ms}, {1000ms}}, 5500ms},
        {"three late ticks in a row", {{1000ms}, {2000ms}, {2000ms}, {1900ms}}, 6900ms},
        {"a ten-minute stall", {{1000ms}, {1000ms}, {1000ms}, {600000ms}, {1000ms}}, 6s},
        {"late while paused", {{1000ms}, {1000ms}, {5000ms, true}, {1000ms}, {1000ms}}, 4s},
        {"late while paused off a whole second", {{1000ms}, {1600ms}, {2600ms, true}, {1000ms}}, 3600ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRouteRecorder();
        QSignalSpy recorded(recorder.get(), &SessionRecorder::sampleRecorded);
        recorder->start();
        for (const Tick& tick : c.ticks) {
            if (tick.paused)
                recorder->pause();
            clock.advance(tick.gap);
            // Runs the overdue tick before the recorder resumes, so a paused gap is met in the
            // paused state and adds nothing.
            scheduler.runDue();
            if (tick.paused)
                recorder->resume();
        }
        EXPECT_EQ(recorder->elapsed(), c.movingTime);

        const RecordedSession ride = recorder->stop();
        // Rounds down: a ride of 6.9 s has six whole seconds and must hold six samples.
        const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(ride.duration).count();
        ASSERT_EQ(qint64(ride.samples.size()), wholeSeconds) << "the stored duration and the samples agree";
        EXPECT_EQ(recorded.count(), qsizetype(ride.samples.size()));
        for (size_t i = 0; i < ride.samples.size(); ++i) {
            const RecordedSample& s = ride.samples[i];
            // The sample at index i lies in second i + 1, so no second is missing or doubled even
            // where a tick came off the whole second, such as 3.4 s at index 2.
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(s.elapsed).count(), qint64(i + 1)) << i;
            if (i > 0) {
                EXPECT_GT(s.elapsed, ride.samples[i - 1].elapsed) << i;
                EXPECT_GT(s.timestamp, ride.samples[i - 1].timestamp) << i;
            }
        }
        // Ends this recorder before the next case makes its own; plain assignment would build the
        // new one while the old one still existed.
        recorder.reset();
    }
}

TEST_F(SessionRecorderTest, ATickInsideTheFirstSecondRecordsNothingYet)
{
    makeRouteRecorder();
    recorder->start();
    scheduler.advance(200ms);
    recorder->pause();
    scheduler.advance(700ms);
    // The first 200 ms were never picked up by a tick, and starting again moves the reference to
    // 0.9 s, so the tick at 1.0 s adds 100 ms.
    recorder->start(); // restarts the gap measurement 100 ms before the first tick
    scheduler.advance(100ms);
    EXPECT_EQ(recorder->elapsed(), 100ms);
    EXPECT_TRUE(recorder->samples().empty());

    scheduler.advance(1s);
    const RecordedSession ride = recorder->stop();
    EXPECT_EQ(ride.duration, 1100ms);
    ASSERT_EQ(ride.samples.size(), 1u) << "one whole second, one sample";
    // The sample keeps the tick's real moving time, 1100 ms, and is not rounded to the second it
    // stands for.
    EXPECT_EQ(ride.samples[0].elapsed, 1100ms);
}

TEST_F(SessionRecorderTest, TwoTicksInTheSameWholeSecondLeaveTheLaterSample)
{
    makeRouteRecorder();
    recorder->start();
    scheduler.advance(1s);
    scheduler.advance(200ms);
    recorder->pause();
    scheduler.advance(700ms);
    recorder->start(); // a start from paused restarts the gap measurement
    // Attached after the first sample, so the one signal counted below belongs to the sample that
    // replaces it. A listener therefore hears of two samples for this second while the ride keeps
    // one.
    QSignalSpy recorded(recorder.get(), &SessionRecorder::sampleRecorded);
    scheduler.advance(100ms);
    EXPECT_EQ(recorder->elapsed(), 1100ms);
    ASSERT_EQ(recorder->samples().size(), 1u);
    EXPECT_EQ(recorder->samples()[0].elapsed, 1100ms);
    // The second position call gives 8.0 * 2 = 16 m; the replaced sample held 8 m.
    EXPECT_DOUBLE_EQ(*recorder->samples()[0].distanceMeters, 16.0) << "the later position";
    EXPECT_EQ(recorded.count(), 1);
}

TEST_F(SessionRecorderTest, PauseAndResume)
{
    makeRouteRecorder();
    // Neither call has an effect before the first start: the state stays idle and nobody is
    // notified.
    recorder->resume();
    recorder->pause();
    EXPECT_EQ(recorder->state(), RecorderState::Idle);
    EXPECT_EQ(notifications, 0);

    recorder->start();
    recorder->start();
    EXPECT_EQ(notifications, 1) << "a start while recording does nothing";
    scheduler.advance(2s);
    recorder->pause();
    EXPECT_EQ(recorder->state(), RecorderState::Paused);
    scheduler.advance(10s);
    EXPECT_EQ(recorder->elapsed(), 2s);
    recorder->resume();
    EXPECT_EQ(recorder->state(), RecorderState::Recording);
    scheduler.advance(1s);
    EXPECT_EQ(recorder->elapsed(), 3s) << "time spent paused never reaches the moving time";
}

TEST_F(SessionRecorderTest, StopHandsBackTheRideOnceAndTheSameRideAfterwards)
{
    makeRouteRecorder();
    const WallTime started = clock.now();
    recorder->start();
    scheduler.advance(4s);
    const int before = notifications;
    const RecordedSession session = recorder->stop();
    EXPECT_EQ(recorder->state(), RecorderState::Stopped);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_FALSE(QUuid::fromString(session.id).isNull());
    EXPECT_EQ(QUuid::fromString(session.id).version(), QUuid::Random);
    EXPECT_EQ(session.startedAt, started);
    EXPECT_EQ(session.duration, 4s);
    EXPECT_EQ(session.samples.size(), 4u);
    EXPECT_EQ(session.workoutName, QStringLiteral("Circuito"));
    EXPECT_EQ(session.ftpWatts, 250);
    // Stopping must also cancel the pending tick, or the recorder would keep being woken after the
    // ride is closed.
    EXPECT_EQ(scheduler.pendingCount(), 0);

    scheduler.advance(5s);
    recorder->start();
    EXPECT_EQ(recorder->state(), RecorderState::Stopped) << "nothing leaves stopped";
    const RecordedSession again = recorder->stop();
    // The comparison includes the id, so a second stop may not make a new one; otherwise the same
    // ride could be stored twice.
    EXPECT_EQ(again, session) << "a second stop is the same ride, never a second one";
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(SessionRecorderTest, StopBeforeStartIsAnEmptyRideStartingNow)
{
    makeRouteRecorder();
    // Moves time on after construction, so a start time taken when the recorder was built would
    // fail the check below.
    scheduler.advance(1min);
    const RecordedSession session = recorder->stop();
    EXPECT_EQ(session.startedAt, clock.now());
    EXPECT_EQ(session.duration, 0s);
    EXPECT_TRUE(session.samples.empty());
}

TEST_F(SessionRecorderTest, DestroyingItEndsTicksAndNotifications)
{
    makeRouteRecorder();
    QObject listener;
    int told = 0;
    // The listener outlives the recorder, so a late signal would still be counted.
    QObject::connect(recorder.get(), &Observable::changed, &listener, [&] { ++told; });
    QObject::connect(recorder.get(), &SessionRecorder::sampleRecorded, &listener, [&] { ++told; });
    recorder->start();
    scheduler.advance(2s);
    ASSERT_EQ(positionCalls, 2);
    const int before = told;
    recorder.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // The recorder's subscription to the trainer has to end with it; otherwise this would call
    // into a destroyed object.
    trainer.emitMetrics(TrainerMetrics{.power = 200});
    scheduler.advance(5s);
    EXPECT_EQ(positionCalls, 2) << "no sample after the recorder is gone";
    EXPECT_EQ(told, before);
}

} // namespace
