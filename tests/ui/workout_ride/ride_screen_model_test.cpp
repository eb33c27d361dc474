/*
 * Drives a whole workout ride through RideScreenModel with a fake trainer, clock and scheduler,
 * and a store and companion channel that write down what they receive. A test calls make(), which
 * builds the model and begins it, then start(), and ride() feeds one reading per second while the
 * fake time moves on. From there it sends commands, ends the ride, saves or exports it and looks
 * at the recorder, scorer, trace and stored sessions. Much of it concerns overlapping actions,
 * where an end, a save or an exit is still waiting when another one arrives, and a ride must be
 * stored once and never lost.
 */
#include "companion/companion_channel.h"
#include "companion/ride_bridge.h"
#include "core/completion.h"
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "ui/kit/exit_hooks.h"
#include "ride/ride_store.h"
#include "ui/workout_ride/ride_screen_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// A flat step; `ftp` is a fraction, so 0.5 means 100 W for the rider with FTP 200 used here.
WorkoutInterval step(Micros d, double ftp)
{
    return WorkoutInterval{.duration = d, .startFtp = ftp, .endFtp = ftp};
}

// The store as plain functions over the test's own records.
class FunctionStore final : public RideStore {
public:
    // Every function that a test can reach has to be set, because calling an empty std::function
    // throws std::bad_function_call.
    struct Functions {
        std::function<QCoro::Task<>(RecordedSession)> onSave;
        std::function<void()> onSync;
        std::function<QCoro::Task<QList<SessionSummary>>()> onHistory;
        std::function<QCoro::Task<QList<MedalGrant>>()> onGranted;
        RideMedalStore medalStore;
        std::function<QCoro::Task<>(RecordedSession)> onExport;
        std::function<QCoro::Task<QString>(RecordedSession)> onKeep;
    };
    explicit FunctionStore(Functions f) : m(std::move(f)) { }

    QCoro::Task<> save(RecordedSession session) override { return m.onSave(std::move(session)); }
    void sync() override { m.onSync(); }
    QCoro::Task<QList<SessionSummary>> history() override { return m.onHistory(); }
    QCoro::Task<QList<MedalGrant>> granted() override { return m.onGranted(); }
    RideMedalStore medals() override { return m.medalStore; }
    QCoro::Task<> exportFit(RecordedSession session) override { return m.onExport(std::move(session)); }
    QCoro::Task<QString> keepFit(RecordedSession session) override { return m.onKeep(std::move(session)); }

private:
    // Must live as long as any call is in progress. A coroutine lambda reads its captures through
    // the closure stored here, also after it has been suspended, so the store cannot go away under
    // a waiting save.
    Functions m;
};

// A service that takes every state and hands over the commands the test queued.
class QueueChannel final : public CompanionChannel {
public:
    bool isSignedIn() const override { return true; }
    QCoro::Task<> publishState(Json state) override
    {
        states.push_back(std::move(state));
        co_return;
    }
    QCoro::Task<RideCommandBatch> takeCommands() override
    {
        // Moving leaves `queued` valid but with unspecified content, so it is cleared explicitly.
        // This guarantees that a queued command is handed over once.
        RideCommandBatch batch{.companionConnected = true, .commands = std::move(queued)};
        queued.clear();
        co_return batch;
    }

    std::vector<Json> states;
    std::vector<RideCommand> queued;
};

// The clock, scheduler and trainer are declared before the model, which holds on to them, so they
// are destroyed after it. The save switches below are read by the store's lambdas at the time of
// the call, so a test can change them between two saves on the same model.
class RideScreenModelTest : public ::testing::Test {
protected:
    // The trainer is connected before any model exists, so a ride can be started right after
    // make().
    void SetUp() override { trainer.setConnectionState(TrainerConnectionState::Connected); }
    // Commands the slow trainer still holds finish before the fake time goes, so no coroutine is left waiting.
    void TearDown() override
    {
        model.reset();
        scheduler.advance(10s);
    }

    // The default workout lasts two minutes: 60 s at 100 W, 30 s at 200 W and 30 s at 150 W.
    // Calling make() again replaces the model and both spies, but the counters and lists of the
    // fixture carry over, so tests that loop clear what they compare.
    void make(Workout workout = Workout{.name = QStringLiteral("Base"),
                                        .intervals = {step(60s, 0.5), step(30s, 1.0), step(30s, 0.75)}},
              CompanionChannel* companion = nullptr)
    {
        // Taken before the model is built, as the baseline for checking that teardown leaves no
        // timer behind.
        timersBefore = scheduler.pendingCount();
        auto store = std::make_shared<FunctionStore>(FunctionStore::Functions{
            .onSave = [this](RecordedSession session) -> QCoro::Task<> {
                // Counts attempts, including those that fail later; `saved` holds the successes.
                ++saveCalls;
                // Two ways to keep a save pending: the delay ends with the fake time, the gate
                // when the test completes it. The failure is looked at after both, so a save can
                // be under way for a while and then fail.
                if (saveDelay)
                    co_await scheduler.sleep(*saveDelay);
                if (saveGate)
                    co_await saveGate->wait();
                if (saveFailure)
                    throw std::runtime_error(saveFailure->toStdString());
                saved.push_back(std::move(session));
            },
            .onSync = [this] { ++syncs; },
            .onHistory = [this]() -> QCoro::Task<QList<SessionSummary>> { co_return history; },
            .onGranted = []() -> QCoro::Task<QList<MedalGrant>> { co_return QList<MedalGrant>{}; },
            .medalStore = {.unlock = [this](MedalGrant) -> QCoro::Task<> {
                               ++unlocks;
                               co_return;
                           },
                           .push = []() -> QCoro::Task<> { co_return; }},
            .onExport = [this](RecordedSession session) -> QCoro::Task<> {
                if (exportFailure)
                    throw std::runtime_error(exportFailure->toStdString());
                exported.push_back(std::move(session));
                co_return;
            },
            .onKeep = [this](RecordedSession session) -> QCoro::Task<QString> {
                // Records the session that falls back to a file, which lets a test tell this path
                // from a normal save.
                kept.push_back(std::move(session));
                co_return QStringLiteral("/data/ride.fit");
            },
        });
        model = std::make_unique<RideScreenModel>(RideScreenModel::Options{
            .trainer = trainer,
            .workout = std::move(workout),
            .profile = CyclistProfile{.id = QStringLiteral("p1"), .name = QStringLiteral("Ana"), .ftpWatts = kFtp},
            .store = std::move(store),
            .companion = companion,
            .clock = clock,
            .scheduler = scheduler,
        });
        // The spies are attached before begin(), so a signal sent during it is counted too.
        closes = std::make_unique<QSignalSpy>(model.get(), &RideScreenModel::closeRequested);
        failures = std::make_unique<QSignalSpy>(model.get(), &RideScreenModel::failed);
        model->begin();
    }
    // Starts the ride and requires the trainer to answer without delay. Tests with a slow trainer
    // call model->start() themselves, because the start would still be pending at the assertion
    // here.
    void start()
    {
        auto started = test::track(model->start());
        scheduler.runDue();
        ASSERT_TRUE(started.done());
    }
    // Pedals for `seconds` whole seconds at `watts`.
    void ride(int seconds, int watts = 100)
    {
        for (int i = 0; i < seconds; ++i) {
            // The reading is sent before the second passes, so the tick at its end finds a current
            // value. With the default of 100 W the rider is exactly on target in the first step of
            // the default workout.
            trainer.emitMetrics({.power = watts, .cadence = 90, .speedKmh = 30.0, .heartRate = 130});
            scheduler.advance(1s);
        }
    }
    // Applies a companion command and then runs what is already due, so the effect can be checked
    // without moving the clock. Leaving out the value sends the command without one.
    void command(QString type, std::optional<double> value = {})
    {
        model->applyCommand(RideCommand{.type = std::move(type), .value = value});
        scheduler.runDue();
    }
    // Both accessors dereference the model's pointer, so they must not be used after teardown,
    // when runner() returns null.
    WorkoutRunner& runner() { return *model->runner(); }
    SegmentScorer& scorer() { return *model->scorer(); }
    // The x values and the series of all metrics are parallel lists. If one of them grew or was
    // trimmed alone, the later points would be drawn at the wrong place.
    void expectOverlayLength(std::size_t n)
    {
        EXPECT_EQ(model->seriesX().size(), n);
        for (const MetricKey key : kMetricKeys)
            EXPECT_EQ(model->series().value(key).size(), n) << metricKeyText(key).toStdString();
    }

    static constexpr int kFtp = 200;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
    std::unique_ptr<RideScreenModel> model;
    std::unique_ptr<QSignalSpy> closes;
    std::unique_ptr<QSignalSpy> failures;
    // Engaged with emplace() to hold the next save until the test completes it; empty means saves
    // are not held.
    std::optional<Completion<bool>> saveGate;
    std::optional<Millis> saveDelay;
    std::optional<QString> saveFailure;
    std::optional<QString> exportFailure;
    std::vector<RecordedSession> saved;
    std::vector<RecordedSession> exported;
    std::vector<RecordedSession> kept;
    int saveCalls = 0;
    int syncs = 0;
    int unlocks = 0;
    int timersBefore = 0;
    QList<SessionSummary> history;
};

TEST_F(RideScreenModelTest, ATierEarnedWhileRidingIsShownForFourSecondsAndStoredAtOnce)
{
    // Nine earlier short rides two days apart: this one, the tenth, reaches the first tier of the ride count as soon
    // as it has recorded something, and nothing else.
    for (int i = 0; i < 9; ++i)
        history.append({.id = QStringLiteral("r%1").arg(i),
                        .startedAt = clock.now() - std::chrono::days(2 * i + 2),
                        .duration = 600s,
                        .distanceMeters = 1000.0});
    make();
    ASSERT_TRUE(model->medals());
    start();
    int ridden = 0;
    // The limit of 30 s keeps the loop from running for ever if the medal does not appear.
    while (!model->medals()->showing() && ridden < 30) {
        ride(1);
        ++ridden;
    }
    ASSERT_TRUE(model->medals()->showing().has_value()) << "no tier after " << ridden << " s";
    EXPECT_EQ(unlocks, 1) << "stored when earned, not at the save";
    // Checked on both sides of the limit: after 3 s the medal is still up, after 5 s it is gone.
    // Staying a second away from the fourth keeps the test independent of the order of timers at
    // that moment.
    ride(3);
    EXPECT_TRUE(model->medals()->showing().has_value());
    ride(2);
    EXPECT_FALSE(model->medals()->showing().has_value()) << "shown for four seconds";
    EXPECT_EQ(unlocks, 1) << "earned once";

    // Leaving without saving keeps what was earned.
    model->teardown();
    EXPECT_EQ(unlocks, 1);
    EXPECT_TRUE(saved.empty());
}

TEST_F(RideScreenModelTest, TheRecorderStartsWithTheRunnerEvenWhenTheTrainerIsSlowToAnswer)
{
    make();
    // The delay is longer than the first seconds of the ride, so recording has to begin without
    // waiting for the answer.
    trainer.setCommandDelay(scheduler, 3000ms);
    auto started = test::track(model->start());
    EXPECT_FALSE(started.done());
    EXPECT_EQ(model->recorder()->state(), RecorderState::Recording);
    ride(3);
    EXPECT_TRUE(started.done());
    // Three seconds ridden give three samples although the start was pending meanwhile, so the
    // beginning of the ride is not lost.
    EXPECT_EQ(model->recorder()->samples().size(), 3u);
}

TEST_F(RideScreenModelTest, RidingScoresTracesAndMovesTheFlatGroundRider)
{
    make();
    start();
    ride(10);
    EXPECT_EQ(model->recorder()->samples().size(), 10u);
    EXPECT_EQ(model->trace().size(), 10u);
    EXPECT_EQ(scorer().currentIndex, 0);
    // One scored second per second ridden, still in the first step, which lasts 60 s.
    EXPECT_EQ(scorer().total, 10);
    EXPECT_GT(model->rider().distance(), 0.0);
    // The recorder takes the rider's distance at its tick; the physics step of that moment may follow it.
    EXPECT_GT(*model->recorder()->samples().back().distanceMeters, 0.0);
    EXPECT_LE(*model->recorder()->samples().back().distanceMeters, model->rider().distance());
    expectOverlayLength(10);
    EXPECT_EQ(model->series().value(MetricKey::Power).back(), 100.0);
    EXPECT_EQ(model->series().value(MetricKey::HeartRate).back(), 130.0);
    EXPECT_EQ(model->series().value(MetricKey::Speed).back(), 30.0);
    // Paused, the rider keeps its place.
    model->pause();
    const double distance = model->rider().distance();
    // Readings keep coming in while the ride is paused, but they must add neither distance nor
    // overlay points.
    ride(3);
    EXPECT_EQ(model->rider().distance(), distance);
    expectOverlayLength(10);
}

TEST_F(RideScreenModelTest, CompanionCommandsReachTheRunner)
{
    make();
    start();
    ride(2);
    command(QStringLiteral("pause"));
    EXPECT_EQ(runner().state(), RunnerState::Paused);
    command(QStringLiteral("resume"));
    EXPECT_EQ(runner().state(), RunnerState::Running);

    struct Case {
        std::optional<double> value;
        int percent;
    };
    // The sign of the value decides and its size does not: a positive one adds 5 percent, a
    // negative one takes 5 off, and zero or no value changes nothing. The cases build on each
    // other, so -2.0 goes from 105 to 100 and -0.1 from there to 95.
    const Case cases[] = {{1.0, 105}, {std::nullopt, 105}, {0.0, 105}, {-2.0, 100}, {-0.1, 95}};
    for (const Case& c : cases) {
        command(QStringLiteral("ergBias"), c.value);
        EXPECT_EQ(runner().intensityPercent(), c.percent) << c.value.value_or(-99);
    }
    // 30 steps up from 95 would give 245, so this shows the upper limit of 150.
    for (int i = 0; i < 30; ++i)
        command(QStringLiteral("ergBias"), 1.0);
    EXPECT_EQ(runner().intensityPercent(), 150);

    // An unknown command is ignored, and the skip after it still works as usual.
    command(QStringLiteral("unknownThing"));
    command(QStringLiteral("skip"));
    EXPECT_EQ(runner().intervalIndex(), 1);
    // The skipped step is rated Empty at once, and no step is being scored until the next one gets
    // its first second.
    EXPECT_EQ(scorer().starFor(0), SegmentStar::Empty);
    EXPECT_FALSE(scorer().currentIndex.has_value());

    command(QStringLiteral("stop"));
    ASSERT_TRUE(model->completed().has_value());
    EXPECT_EQ(model->rideState().at("mode"), "done");
}

TEST_F(RideScreenModelTest, GotoStepFollowsItsRules)
{
    make(Workout{.name = QStringLiteral("Cuatro"),
                 .intervals = {step(60s, 0.5), step(60s, 0.8), step(60s, 1.0), step(60s, 0.6)}});
    // Idle: only the start moves, no star is touched.
    command(QStringLiteral("gotoStep"), 2.0);
    EXPECT_EQ(runner().intervalIndex(), 2);
    EXPECT_EQ(runner().state(), RunnerState::Idle);
    EXPECT_TRUE(scorer().stars.empty());
    // Back to the first step, which also shows that an idle ride can move backwards. The cases
    // below count from index 0.
    command(QStringLiteral("gotoStep"), 0.0);
    start();
    ride(5);

    struct Case {
        std::optional<double> value;
        int expectedIndex;
        std::size_t expectedStars;
        std::size_t expectedTrace;
    };
    // The cases run on one ride in this order, so the expected counts add up. Five ridden seconds
    // give the trace of 5. Jumping to step 2 rates the two steps left behind and adds two points,
    // and the counts stay there afterwards.
    const Case cases[] = {
        {std::nullopt, 0, 0, 5},                 // no value
        {0.0, 0, 0, 5},                          // the current step while riding
        {7.0, 0, 0, 5},                          // out of range
        {-1.0, 0, 0, 5},         {1.5, 2, 2, 7}, // rounds to 2: steps 0 and 1 passed, a drop to zero on the trace
        {0.0, 0, 2, 7},                          // backwards: stars and trace as they were
    };
    for (const Case& c : cases) {
        command(QStringLiteral("gotoStep"), c.value);
        EXPECT_EQ(runner().intervalIndex(), c.expectedIndex) << c.value.value_or(-99);
        EXPECT_EQ(scorer().stars.size(), c.expectedStars) << c.value.value_or(-99);
        EXPECT_EQ(model->trace().size(), c.expectedTrace) << c.value.value_or(-99);
    }
    EXPECT_EQ(scorer().starFor(0), SegmentStar::Empty);
    EXPECT_EQ(scorer().starFor(1), SegmentStar::Empty);
    // The two points that the jump added follow the five ridden ones and are both zero watts.
    EXPECT_EQ(model->trace()[5].power, 0);
    EXPECT_EQ(model->trace()[6].power, 0);
}

TEST_F(RideScreenModelTest, SkipWhileIdleOnlyMovesTheStart)
{
    make();
    model->applyCommand(RideCommand{.type = QStringLiteral("skip")});
    scheduler.runDue();
    EXPECT_EQ(runner().intervalIndex(), 1);
    EXPECT_EQ(runner().state(), RunnerState::Idle);
    EXPECT_TRUE(scorer().stars.empty());
    // Moving the start must not send a target to the trainer, since nobody is riding yet.
    EXPECT_TRUE(trainer.targetPowers().empty());
}

TEST_F(RideScreenModelTest, SkippingFromTheLastStepEndsTheRide)
{
    make();
    start();
    ride(3);
    // Index 2 is the last of the three default steps, so the skip that follows has no step to go
    // to and must end the ride instead.
    command(QStringLiteral("gotoStep"), 2.0);
    ride(2);
    command(QStringLiteral("skip"));
    ASSERT_TRUE(model->completed().has_value());
    EXPECT_EQ(scorer().starFor(2), SegmentStar::Empty);
    EXPECT_EQ(runner().state(), RunnerState::Idle);
}

TEST_F(RideScreenModelTest, SkippingFromTheLastStepLeavesEveryStarPassedEmptyWhateverWasRidden)
{
    // Four steps as a warm-up, two efforts and a cool-down; the last one ridden in band or below it, then skipped.
    struct Case {
        const char* name;
        int watts;
    };
    // The last step asks for 0.75 of 200 W, so 150 W is on target and 60 W clearly below. Neither
    // may influence the star once the step is skipped.
    const Case cases[] = {{"in band", 150}, {"below the target", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(Workout{.name = QStringLiteral("Two efforts"),
                     .intervals = {step(60s, 0.5), step(30s, 0.9), step(30s, 0.9), step(60s, 0.75)}});
        start();
        // Three skips lead from step 0 to step 3, the last one.
        for (int k = 0; k < 3; ++k)
            command(QStringLiteral("skip"));
        ride(15, c.watts);
        command(QStringLiteral("skip"));
        ASSERT_TRUE(model->completed().has_value());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(scorer().starFor(k), SegmentStar::Empty) << "step " << k;
        // The same clean-up as in TearDown, needed inside the loop so that nothing from this ride
        // is still waiting when the next model is made.
        model.reset();
        scheduler.advance(10s);
    }
}

TEST_F(RideScreenModelTest, NothingMovesTheRideOnceItsEndHasBegun)
{
    make();
    start();
    ride(4);
    // Slowed down after the start, so just the release at the end of the ride stays pending and
    // leaves a window for the commands below.
    trainer.setCommandDelay(scheduler, 2000ms);
    auto finished = test::track(model->finish());
    EXPECT_TRUE(model->isEnding());
    EXPECT_TRUE(model->pageInputs().ending);
    // Counted after the end has begun; any target sent later would mean that a command had taken
    // hold of the trainer again.
    const std::size_t targets = trainer.targetPowers().size();
    // The release was sent at once, as the end began.
    EXPECT_EQ(trainer.grades().size(), 1u);
    // While the trainer is being released, and again once the ride is complete.
    for (int round = 0; round < 2; ++round) {
        // Each of these calls could restart, move or pause a ride. The 3 s at the end of a round
        // exceed the 2 s delay, so the first round meets an ending ride and the second a completed
        // one.
        auto started = test::track(model->start());
        model->pause();
        command(QStringLiteral("resume"));
        command(QStringLiteral("skip"));
        command(QStringLiteral("gotoStep"), 1.0);
        command(QStringLiteral("ergBias"), 1.0);
        command(QStringLiteral("pause"));
        EXPECT_EQ(runner().state(), RunnerState::Idle);
        EXPECT_EQ(runner().intensityPercent(), 100);
        scheduler.advance(3s);
    }
    EXPECT_TRUE(finished.done());
    ASSERT_TRUE(model->completed().has_value());
    EXPECT_EQ(trainer.targetPowers().size(), targets);
    EXPECT_EQ(trainer.grades().size(), 1u);
    // The step being ridden was closed by the finish, not emptied by a later skip.
    EXPECT_NE(scorer().starFor(0), SegmentStar::Empty);
    // Four seconds were ridden; the time spent waiting for the trainer adds no samples.
    EXPECT_EQ(model->completed()->samples.size(), 4u);
}

TEST_F(RideScreenModelTest, CancellingTheConfirmationResumesOnlyARunningRide)
{
    make();
    start();
    ride(2);
    // The answer is held back so that the runner can be observed while the question is open. An
    // empty result from wait() counts as "no".
    Completion<bool> answer;
    auto asked = test::track(model->requestEnd([&]() -> QCoro::Task<bool> {
        const std::optional<bool> a = co_await answer.wait();
        co_return a.value_or(false);
    }));
    EXPECT_EQ(runner().state(), RunnerState::Paused);
    answer.complete(false);
    EXPECT_TRUE(asked.done());
    EXPECT_EQ(runner().state(), RunnerState::Running);

    // This time the rider had paused before asking to end. The cancel must restore that state, and
    // resuming here would start the workout against the rider's wish.
    model->pause();
    Completion<bool> second;
    auto again = test::track(
        model->requestEnd([&]() -> QCoro::Task<bool> { co_return (co_await second.wait()).value_or(false); }));
    second.complete(false);
    EXPECT_TRUE(again.done());
    EXPECT_EQ(runner().state(), RunnerState::Paused);

    Completion<bool> third;
    auto ending = test::track(
        model->requestEnd([&]() -> QCoro::Task<bool> { co_return (co_await third.wait()).value_or(false); }));
    // A "yes" from the paused state ends the ride without a resume in between.
    third.complete(true);
    EXPECT_TRUE(ending.done());
    EXPECT_TRUE(model->completed().has_value());
}

TEST_F(RideScreenModelTest, AStopWhileTheConfirmationIsOpenEndsTheRideAndTheCancelDoesNothing)
{
    for (const bool slowTrainer : {false, true}) {
        SCOPED_TRACE(slowTrainer);
        // start() needs a trainer that answers at once, so the delay is cleared first and set
        // again for the slow case after the start.
        trainer.setCommandDelay(scheduler, 0ms);
        make();
        start();
        ride(3);
        if (slowTrainer)
            trainer.setCommandDelay(scheduler, 1500ms);
        QSignalSpy endBegan(model.get(), &RideScreenModel::endBegan);
        Completion<bool> answer;
        auto asked = test::track(
            model->requestEnd([&]() -> QCoro::Task<bool> { co_return (co_await answer.wait()).value_or(false); }));
        // The stop arrives while requestEnd still waits for its answer, so two ways of ending the
        // same ride overlap.
        command(QStringLiteral("stop"));
        // The page dismisses the dialog on endBegan: it answers "no".
        EXPECT_EQ(endBegan.count(), 1);
        // Normally a "no" resumes the ride. Here the end has already begun, so it must not set the
        // runner going again.
        answer.complete(false);
        EXPECT_TRUE(asked.done());
        const std::size_t targets = trainer.targetPowers().size();
        auto clicked = test::track(model->start());
        // 5 s covers the 1.5 s delay of the slow trainer, so in both cases the end has finished
        // before the checks.
        scheduler.advance(5s);
        EXPECT_TRUE(model->completed().has_value());
        EXPECT_EQ(runner().state(), RunnerState::Idle);
        EXPECT_EQ(trainer.targetPowers().size(), targets);
        EXPECT_EQ(model->completed()->samples.size(), 3u);
        model.reset();
    }
}

TEST_F(RideScreenModelTest, AFailedSaveKeepsTheRideAndASecondSaveStoresItOnce)
{
    make();
    start();
    ride(5);
    command(QStringLiteral("stop"));
    // Set after the ride has ended, so the failure meets the save alone. Its text must reach the
    // user behind the fixed message.
    saveFailure = QStringLiteral("disk full");
    command(QStringLiteral("save"));
    EXPECT_FALSE(model->isSaving());
    ASSERT_EQ(failures->count(), 1);
    EXPECT_EQ(failures->at(0).at(0).toString(), QStringLiteral("No se pudo guardar: disk full"));
    EXPECT_EQ(closes->count(), 0);
    EXPECT_TRUE(saved.empty());

    saveFailure.reset();
    // Holds the second save open so that the other actions can be tried while it runs.
    saveGate.emplace();
    command(QStringLiteral("save"));
    EXPECT_TRUE(model->isSaving());
    EXPECT_EQ(model->rideState().at("saving"), true);
    // While saving: a second save, a discard and an export are ignored.
    command(QStringLiteral("save"));
    command(QStringLiteral("discard"));
    auto exporting = test::track(model->exportRide());
    EXPECT_EQ(closes->count(), 0);
    EXPECT_TRUE(exported.empty());
    saveGate->complete(true);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].samples.size(), 5u);
    // Two attempts in all: the failed one and the successful one. The save sent while saving never
    // reached the store, and syncing and closing each happened once, after the success.
    EXPECT_EQ(saveCalls, 2);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(RideScreenModelTest, ADiscardThatWaitsForAFailingSaveDoesNotLoseTheRide)
{
    make();
    start();
    ride(5);
    command(QStringLiteral("stop"));
    saveGate.emplace();
    saveFailure = QStringLiteral("locked");
    command(QStringLiteral("save"));
    // The discard comes while it is still unknown whether the ride will be stored. Closing the
    // page now would lose the ride when the save fails.
    model->discard();
    // Lets the save go on, which then throws, because the failure was set before it began.
    saveGate->complete(true);
    EXPECT_EQ(closes->count(), 0);
    EXPECT_EQ(failures->count(), 1);
    EXPECT_TRUE(model->completed().has_value());
    // Once the save has failed, discarding is the rider's choice again.
    model->discard();
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(RideScreenModelTest, AnEmptyRideClosesOnSaveAndStoresNothing)
{
    make();
    // Stopped without ever being started, which still completes the ride but with no samples.
    command(QStringLiteral("stop"));
    ASSERT_TRUE(model->completed().has_value());
    EXPECT_TRUE(model->completed()->samples.empty());
    EXPECT_EQ(model->rideState().at("empty"), true);
    command(QStringLiteral("save"));
    // There is nothing to store, so saving an empty ride just closes the page and never calls the
    // store.
    EXPECT_EQ(saveCalls, 0);
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(RideScreenModelTest, AFailedExportIsShown)
{
    make();
    start();
    ride(3);
    command(QStringLiteral("stop"));
    exportFailure = QStringLiteral("no space");
    // An export that throws has to end in a failed() signal with its message, and the ride must
    // stay available for another try.
    auto first = test::track(model->exportRide());
    ASSERT_EQ(failures->count(), 1);
    EXPECT_EQ(failures->at(0).at(0).toString(), QStringLiteral("No se pudo exportar: no space"));
    exportFailure.reset();
    auto second = test::track(model->exportRide());
    EXPECT_EQ(exported.size(), 1u);
    EXPECT_EQ(failures->count(), 1);
    // Exporting does not close the page, whether it works or not, since the ride may still have to
    // be saved.
    EXPECT_EQ(closes->count(), 0);
}

TEST_F(RideScreenModelTest, ClosingTheWindowSavesTheRide)
{
    struct Case {
        const char* name;
        bool completeFirst;
        bool storeRefuses;
    };
    // Mid-ride, the exit has to end the ride itself before storing it; on the completion view it
    // stores the ride already completed. If the store refuses, the session goes to a file instead.
    const Case cases[] = {
        {"mid-ride", false, false},
        {"on the completion view", true, false},
        {"store refuses", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        kept.clear();
        make();
        start();
        ride(6);
        if (c.completeFirst)
            command(QStringLiteral("stop"));
        if (c.storeRefuses)
            saveFailure = QStringLiteral("read-only");
        auto exitStep = test::track(model->saveOnExit());
        scheduler.runDue();
        EXPECT_TRUE(exitStep.done());
        if (c.storeRefuses) {
            EXPECT_TRUE(saved.empty());
            // With the store refusing, the file is the one copy left, so it must hold all six
            // seconds.
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].samples.size(), 6u);
        } else {
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0].samples.size(), 6u);
            EXPECT_TRUE(kept.empty());
        }
        saveFailure.reset();
        model.reset();
    }
}

TEST_F(RideScreenModelTest, QuittingWaitsForTheSaveUnderWayAndKeepsTheFileWhenItFails)
{
    struct Case {
        const char* name;
        bool storeRefuses;
    };
    const Case cases[] = {{"the late save stores it", false}, {"the late save fails", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        kept.clear();
        saveCalls = 0;
        make();
        start();
        ride(4);
        command(QStringLiteral("stop"));
        // The save is still running when the exit is requested and answers after 2 s of fake time.
        saveDelay = 2s;
        if (c.storeRefuses)
            saveFailure = QStringLiteral("disk full");
        command(QStringLiteral("save"));
        ASSERT_TRUE(model->isSaving());

        ExitHooks exit(scheduler);
        QSignalSpy finished(&exit, &ExitHooks::finished);
        // Registers the model's exit step; finished() must not come before the step has completed.
        exit.add(model.get(), QStringLiteral("workout ride"), [this] { return model->saveOnExit(); });
        exit.requestExit();
        scheduler.advance(1s);
        // The store has not answered yet: the exit holds on and writes no file of its own.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(kept.empty());
        // Now the 2 s are over, and the exit goes on with the outcome of the save that was already
        // running.
        scheduler.advance(1s);
        EXPECT_EQ(finished.count(), 1);
        // The exit waited for the running save and did not start one of its own, which could have
        // stored the ride twice.
        EXPECT_EQ(saveCalls, 1);
        if (c.storeRefuses) {
            EXPECT_TRUE(saved.empty());
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].samples.size(), 4u);
            // After a failed save the page does not close, even though the file was kept and the
            // exit is done.
            EXPECT_EQ(closes->count(), 0);
        } else {
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(closes->count(), 1);
        }
        saveDelay.reset();
        saveFailure.reset();
        model.reset();
    }
}

TEST_F(RideScreenModelTest, TheRidersSaveWaitsForTheExitsOwnSave)
{
    make();
    start();
    ride(3);
    // Keeps the exit's own save pending for a second, long enough for the rider to press save on
    // the page.
    saveDelay = 1s;
    auto exitStep = test::track(model->saveOnExit());
    scheduler.runDue();
    ASSERT_TRUE(model->completed().has_value());
    // The exit's save sets the same saving state as the rider's, and that is what makes the
    // command below do nothing.
    EXPECT_TRUE(model->isSaving());
    // The completion view is up while the exit saves: its "save" must not store the ride a second time.
    command(QStringLiteral("save"));
    scheduler.advance(1s);
    EXPECT_TRUE(exitStep.done());
    EXPECT_EQ(saveCalls, 1);
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(RideScreenModelTest, ClosingTheWindowAfterASaveOrOnAnEmptyRideStoresNothingMore)
{
    make();
    start();
    ride(2);
    command(QStringLiteral("stop"));
    command(QStringLiteral("save"));
    // The ride has been stored and the page has asked to close, so the exit finds nothing left to
    // do.
    auto exitStep = test::track(model->saveOnExit());
    EXPECT_EQ(saveCalls, 1);

    make();
    auto emptyExit = test::track(model->saveOnExit());
    scheduler.runDue();
    // Still the one call from the first half, because the counter is not reset by make().
    EXPECT_EQ(saveCalls, 1);
    EXPECT_TRUE(kept.empty());
}

TEST_F(RideScreenModelTest, TheOverlayKeepsTheLastSixThousandSecondsAlsoAfterASkip)
{
    // Two long steps make 14000 s in total, more than the 6000 points that the overlay keeps.
    make(Workout{.name = QStringLiteral("Larga"), .intervals = {step(7000s, 0.5), step(7000s, 0.6)}});
    start();
    ride(6001);
    expectOverlayLength(6000);
    // The oldest second went from every list alike: the first x left is that of the second second.
    EXPECT_NEAR(model->seriesX().front(), 2.0 / 14000.0, 1e-9);
    command(QStringLiteral("skip"));
    expectOverlayLength(6000);
    // The skip jumps to the start of the second step, 7000 / 14000 = 0.5, and marks it with zero
    // watts. The added points push out as many old ones, so the length stays the same.
    EXPECT_EQ(model->seriesX().back(), 0.5);
    EXPECT_EQ(model->series().value(MetricKey::Power).back(), 0.0);
}

TEST_F(RideScreenModelTest, ThePublishedStateFollowsTheRide)
{
    make();
    nlohmann::ordered_json idle = model->rideState();
    EXPECT_EQ(idle.at("mode"), "workout");
    EXPECT_EQ(idle.at("idle"), true);
    start();
    ride(5);
    const nlohmann::ordered_json riding = model->rideState();
    EXPECT_EQ(riding.at("running"), true);
    EXPECT_EQ(riding.at("elapsedSeconds"), 5);
    // The published distance is that of the last sample, so the companion shows the figure that
    // will be stored.
    EXPECT_DOUBLE_EQ(riding.at("distanceMeters").get<double>(), *model->recorder()->samples().back().distanceMeters);
    EXPECT_GT(riding.at("distanceMeters").get<double>(), 0.0);
    command(QStringLiteral("stop"));
    const nlohmann::ordered_json done = model->rideState();
    EXPECT_EQ(done.at("mode"), "done");
    EXPECT_EQ(done.at("empty"), false);
    // The completed ride keeps reporting its own length, taken from the 5 s ridden.
    EXPECT_EQ(done.at("elapsedSeconds"), 5);
}

TEST_F(RideScreenModelTest, TheBridgeMirrorsTheRideAndTeardownLetsGoOfEverything)
{
    // Local to the test, while the model belongs to the fixture and would outlive it. The teardown
    // below releases the bridge before the channel goes out of scope.
    QueueChannel channel;
    make(Workout{.name = QStringLiteral("Base"), .intervals = {step(60s, 0.5), step(30s, 1.0)}}, &channel);
    ASSERT_NE(model->bridge(), nullptr);
    EXPECT_TRUE(model->bridge()->isRunning());
    ASSERT_FALSE(channel.states.empty());
    // No start() has been called, so this also shows that a resume from the companion sets an idle
    // ride going.
    channel.queued = {RideCommand{.type = QStringLiteral("resume")}};
    ride(3);
    EXPECT_EQ(runner().state(), RunnerState::Running);
    EXPECT_EQ(channel.states.back().at("running"), true);
    channel.queued = {RideCommand{.type = QStringLiteral("ergBias"), .value = 1.0}};
    ride(1);
    EXPECT_EQ(runner().intensityPercent(), 105);

    EXPECT_GT(trainer.listenerCount(), 0);
    model->teardown();
    // Called twice on purpose: a second teardown must be harmless.
    model->teardown();
    EXPECT_EQ(model->runner(), nullptr);
    EXPECT_EQ(model->bridge(), nullptr);
    EXPECT_EQ(trainer.listenerCount(), 0);
    // Every timer the model or the bridge had set is gone again, compared with the count taken
    // before the model was built.
    EXPECT_EQ(scheduler.pendingCount(), timersBefore);
    const std::size_t published = channel.states.size();
    const std::size_t targets = trainer.targetPowers().size();
    // A reading and 10 s of time would make a leftover listener or timer publish a state or send a
    // target, which the two counts would show.
    trainer.emitMetrics({.power = 100, .cadence = 90});
    scheduler.advance(10s);
    EXPECT_EQ(channel.states.size(), published);
    EXPECT_EQ(trainer.targetPowers().size(), targets);
    // Commands and actions after the close do nothing.
    model->applyCommand(RideCommand{.type = QStringLiteral("stop")});
    EXPECT_FALSE(model->completed().has_value());
}

} // namespace
