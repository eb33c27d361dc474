/*
 * Runs the life of one workout ride, from begin through riding and finish to saving or discarding.
 * The runner's and the recorder's signals and two timers drive it: samples are scored and added to
 * the trace, the simulated rider advances, and notifyPage asks for a redraw. Page controls and
 * companion commands share the same methods. Those methods are coroutines, so the flags
 * m_finishing, m_saving, m_exiting and m_closed decide what may still start, and after an await
 * the code checks that the model still exists before touching members. teardown closes everything
 * once, whichever path leads there.
 */
#include "ui/workout_ride/ride_screen_model.h"

#include "companion/ride_bridge.h"
#include "companion/ride_command.h"
#include "companion/workout_state.h"
#include "core/log.h"
#include "domain/grade.h"
#include "ride/companion_commands.h"
#include "trainer/trainer.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace kestrovel {

namespace {

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Commands and timers fire work that nobody awaits: it logs its failure instead of throwing out of a slot.
QCoro::Task<> detached(QCoro::Task<> task, QString what)
{
    // The await stands inside the try because a task hands over its exception when it is awaited.
    // The last handler takes what does not derive from std::exception, so nothing leaves the
    // coroutine.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Workout ride: %1 failed: %2").arg(what, describe(e)));
    } catch (...) {
        logLine(QStringLiteral("Workout ride: %1 failed").arg(what));
    }
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

const QString kWho = QStringLiteral("Workout ride");

// The commands a workout ride obeys, each run as the page's own control would.
class WorkoutCommands final : public CompanionCommands {
public:
    explicit WorkoutCommands(RideScreenModel& model) : m_model(model) { }

    void pause() override { m_model.pause(); }
    // Resuming goes through start(), the same call requestEnd uses to continue a ride it had
    // paused.
    void resume() override { detached(m_model.start(), QStringLiteral("resume")); }
    // Goes straight to finish(), without the question that requestEnd puts to the rider on the
    // page.
    void stop() override { detached(m_model.finish(), QStringLiteral("stop")); }
    void skip() override { detached(m_model.skip(), QStringLiteral("skip")); }
    void gotoStep(int index) override { detached(m_model.gotoStep(index), QStringLiteral("gotoStep")); }
    void save() override { detached(m_model.save(), QStringLiteral("save")); }
    void discard() override { m_model.discard(); }
    void ergBias(int direction) override { detached(m_model.ergBias(direction), QStringLiteral("ergBias")); }

private:
    RideScreenModel& m_model;
};

} // namespace

RideScreenModel::RideScreenModel(Options options, QObject* parent) :
    Observable(parent),
    m_options(std::move(options)),
    m_scorer(std::make_unique<SegmentScorer>())
{
    // The runner comes first because the recorder keeps a raw pointer to it. Nothing is connected
    // or timed yet; that waits for begin().
    m_runner = std::make_unique<WorkoutRunner>(m_options.trainer, m_options.workout, m_options.profile.ftpWatts,
                                               m_options.clock, m_options.scheduler);
    // Recorded speed and distance come from the simulated rider that stepPhysics advances, not
    // from the trainer. The factor 3.6 turns metres per second into km/h: 10 m/s is recorded as
    // 36.
    m_recorder = std::make_unique<SessionRecorder>(
        m_options.trainer,
        [this] { return RidePosition{.speedKmh = m_rider.speed() * 3.6, .distanceMeters = m_rider.distance()}; },
        SessionRecorder::Options{
            .workoutName = m_options.workout.name, .ftpWatts = m_options.profile.ftpWatts, .runner = m_runner.get()},
        m_options.clock, m_options.scheduler);
    // A list per metric exists from the start, so the page gets a full set of series, though
    // empty, before the first sample.
    for (const MetricKey key : kMetricKeys)
        m_series.insert(key, {});
}

RideScreenModel::~RideScreenModel()
{
    teardown();
}

void RideScreenModel::begin()
{
    // Works once, and not after teardown, when the objects connected below no longer exist.
    if (m_begun || m_closed)
        return;
    m_begun = true;
    connect(m_runner.get(), &Observable::changed, this, &RideScreenModel::onRunnerChanged);
    connect(m_recorder.get(), &Observable::changed, this, &RideScreenModel::onRecorderChanged);
    connect(m_scorer.get(), &Observable::changed, this, &RideScreenModel::notifyPage);
    if (m_options.companion) {
        m_bridge = std::make_unique<RideBridge>(
            *m_options.companion, [this](const RideCommand& command) { applyCommand(command); },
            [this] { return rideState(); }, m_options.scheduler);
        m_bridge->start();
    }
    // Both timers keep firing while the ride is idle or paused; their callbacks return unless the
    // runner is running.
    m_metricsTimer = m_options.scheduler.periodic(kSampleInterval, [this] { sampleMetrics(); });
    m_physicsTimer = m_options.scheduler.periodic(kPhysicsInterval, [this] { stepPhysics(); });
    // Loading is not awaited, so the ride can start without medals; m_medals stays null until
    // prepareMedals is done.
    detached(prepareMedals(), QStringLiteral("loading the medals"));
}

QCoro::Task<> RideScreenModel::start()
{
    // While the trainer is being released the runner is idle: starting it would ride the workout again.
    if (m_finishing || m_closed)
        co_return;
    // The recorder starts with the runner, not once the trainer has taken the first target: a trainer slow to
    // answer would leave the first seconds unrecorded.
    QCoro::Task<> running = m_runner->start();
    // The call above has already run the runner's start up to its first suspension, so the
    // recorder begins beside it and not after the trainer's answer.
    m_recorder->start();
    co_await std::move(running);
}

void RideScreenModel::pause()
{
    if (m_finishing || m_closed)
        return;
    m_runner->pause();
}

QCoro::Task<> RideScreenModel::skip()
{
    if (m_finishing || m_closed)
        co_return;
    QPointer<RideScreenModel> self = this;
    // Before the ride has started a skip only moves the start, as gotoStep does: no step was ridden.
    if (m_runner->state() == RunnerState::Idle) {
        co_await m_runner->skipToNextInterval();
        co_return;
    }
    const Workout& workout = m_options.workout;
    // Taken before the await, because the skip moves the runner's clock, and samples arriving
    // meanwhile could fill a trace that was empty.
    const Micros t0 = m_runner->elapsed();
    const bool hadTrace = !m_trace.empty();
    const bool hadSeries = !m_seriesX.empty();
    const std::optional<int> from = workout.intervalIndexAt(t0);
    co_await m_runner->skipToNextInterval();
    // Unlike gotoStep this does not return on m_finishing: a skip out of the last step makes the
    // runner finish, and its span still has to be marked.
    if (!self || m_closed)
        co_return;
    // A skip from the last step ends the ride, and the runner's clock is back at 0 by now: the skipped span runs to
    // the workout's end, and the step left open must not be rated by the end's tally.
    const bool ended = from && *from + 1 >= int(workout.intervals.size());
    // With five steps, a skip from index 4 has ended the ride, so the range is 4 to 5 and step 4
    // is emptied. A skip from index 1 lands in step 2 and empties step 1.
    if (from) {
        const int to = ended ? int(workout.intervals.size())
                             : workout.intervalIndexAt(m_runner->elapsed()).value_or(int(workout.intervals.size()));
        emptySteps(*from, to);
    }
    // Once an end is under way the runner's clock no longer tells where the skip led, so the span
    // is closed at the workout's total duration.
    const Micros t1 = ended || m_finishing ? workout.totalDuration() : m_runner->elapsed();
    addSkipPoints(t0, t1, hadTrace, hadSeries);
    notifyPage();
}

QCoro::Task<> RideScreenModel::gotoStep(int index)
{
    if (m_finishing || m_closed)
        co_return;
    const Workout& workout = m_options.workout;
    // An index outside the workout is ignored without an error; the companion's gotoStep passes
    // its number on unchecked.
    if (index < 0 || index >= int(workout.intervals.size()))
        co_return;
    QPointer<RideScreenModel> self = this;
    const int current = m_runner->intervalIndex().value_or(0);
    if (m_runner->state() == RunnerState::Idle) {
        co_await m_runner->skipToInterval(index);
        co_return;
    }
    if (index == current)
        co_return;
    const Micros t0 = m_runner->elapsed();
    const bool hadTrace = !m_trace.empty();
    const bool hadSeries = !m_seriesX.empty();
    co_await m_runner->skipToInterval(index);
    if (!self || m_closed || m_finishing)
        co_return;
    // A jump forward from step 1 to step 4 empties 1, 2 and 3, the one being ridden included. A
    // jump back leaves the stars and the trace as they are.
    if (current < index) {
        emptySteps(current, index);
        addSkipPoints(t0, m_runner->elapsed(), hadTrace, hadSeries);
        notifyPage();
    }
}

QCoro::Task<> RideScreenModel::ergBias(int direction)
{
    if (m_finishing || m_closed || direction == 0)
        co_return;
    // Only the sign counts: 5 raises the intensity by a single step, just as 1 does.
    if (direction > 0)
        co_await m_runner->increaseIntensity();
    else
        co_await m_runner->decreaseIntensity();
}

void RideScreenModel::selectMetric(MetricKey key)
{
    // Selecting works as a toggle. The list keeps the order of selection, so a metric switched off
    // and on again moves to the end.
    const auto it = std::find(m_selected.begin(), m_selected.end(), key);
    if (it != m_selected.end())
        m_selected.erase(it);
    else
        m_selected.push_back(key);
    notifyPage();
}

QCoro::Task<> RideScreenModel::requestEnd(ConfirmEnd confirm)
{
    // m_confirming keeps a second click from opening another question while the first is
    // unanswered.
    if (m_finishing || m_closed || m_confirming || m_recorder->state() == RecorderState::Stopped)
        co_return;
    QPointer<RideScreenModel> self = this;
    // The ride pauses while the question is open. A "no" resumes it only if it was running before;
    // a ride the rider had paused stays paused.
    const bool wasRunning = m_runner->state() == RunnerState::Running;
    if (wasRunning)
        m_runner->pause();
    m_confirming = true;
    const bool ok = co_await confirm();
    if (!self)
        co_return;
    m_confirming = false;
    // The ride may have ended meanwhile (the companion's "stop", the last step): then neither answer may touch the
    // runner, which has released the trainer.
    if (m_closed || m_finishing)
        co_return;
    if (ok)
        co_await finish();
    else if (wasRunning)
        co_await m_runner->start();
}

QCoro::Task<> RideScreenModel::finish()
{
    if (m_finishing || m_closed || m_recorder->state() == RecorderState::Stopped)
        co_return;
    // Set before anything else, since the signals below and the runner's stop can lead back here
    // through onRunnerChanged. It is not cleared afterwards, so start, pause, skip and a second
    // end stay refused.
    m_finishing = true;
    QPointer<RideScreenModel> self = this;
    notifyPage();
    Q_EMIT endBegan();
    // A slot of either signal may have closed or deleted the page.
    if (!self || m_closed)
        co_return;
    co_await m_runner->stop();
    if (!self || m_closed)
        co_return;
    // The step still open gets its rating before m_completed is set, because the next notification
    // makes the page show the final stars.
    m_scorer->finalizePending();
    m_completed = m_recorder->stop();
    notifyPage();
}

QCoro::Task<> RideScreenModel::save()
{
    if (!m_completed || m_saving || m_closed)
        co_return;
    // Whoever waits for this save (quitting) learns how it went, also when the page has gone meanwhile.
    Completion<bool> outcome;
    // The member is what awaitSaveUnderWay waits on. The local one lives in this coroutine and can
    // still deliver the result when the model has been destroyed.
    m_saveOutcome = outcome;
    const bool stored = co_await saveCompleted(*m_completed);
    outcome.complete(stored);
}

QCoro::Task<bool> RideScreenModel::saveCompleted(RecordedSession session)
{
    QPointer<RideScreenModel> self = this;
    m_saving = true;
    notifyPage();
    try {
        // A ride without samples is not stored; it counts as saved and the page simply closes.
        if (!session.samples.empty()) {
            co_await saveThenSync(m_options.store, session);
            if (!self)
                co_return true;
            m_saved = true;
        } else {
            m_saved = true;
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return false;
        const QString error = describe(e);
        logLine(QStringLiteral("Workout ride: saving the ride failed: %1").arg(error));
        // Cleared so that the rider can try again. After a success it stays set, which keeps save,
        // export and discard refused while the page closes.
        m_saving = false;
        if (m_closed)
            co_return false;
        notifyPage();
        Q_EMIT failed(kSaveFailedPrefix + error);
        co_return false;
    }
    if (!m_closed)
        Q_EMIT closeRequested();
    co_return true;
}

QCoro::Task<> RideScreenModel::exportRide()
{
    if (!m_completed || m_completed->samples.empty() || m_saving || m_closed)
        co_return;
    QPointer<RideScreenModel> self = this;
    try {
        QCoro::Task<> exported = m_options.store->exportFit(*m_completed);
        co_await std::move(exported);
    } catch (const std::exception& e) {
        if (!self || m_closed)
            co_return;
        // The rider asked for the file: a failure is said, not swallowed.
        Q_EMIT failed(kExportFailedPrefix + describe(e));
    }
}

void RideScreenModel::discard()
{
    // A save under way decides: closing now would lose the ride silently if that save then failed.
    if (!m_completed || m_saving || m_closed)
        return;
    // Tells saveOnExit to leave this ride alone if the app quits before the page has closed.
    m_discarded = true;
    Q_EMIT closeRequested();
}

void RideScreenModel::applyCommand(const RideCommand& command)
{
    // This object may go at the end of the call although the work it started goes on: the tasks
    // belong to the model and hold no reference to it.
    WorkoutCommands commands(*this);
    dispatchCompanionCommand(command, commands);
}

Json RideScreenModel::rideState() const
{
    // A completed ride is reported as a summary; before that the live state is built from the
    // runner and the last recorded sample, with a distance of 0 while there is none.
    if (m_completed) {
        return toJson(DoneRideState{.title = m_options.workout.name,
                                    .movingTime = m_completed->duration,
                                    .distanceMeters = m_completed->distanceMeters(),
                                    .averagePower = m_completed->avgPower(),
                                    .saving = m_saving,
                                    .empty = m_completed->samples.empty()});
    }
    double distance = 0.0;
    if (m_recorder && !m_recorder->samples().empty())
        distance = m_recorder->samples().back().distanceMeters.value_or(0.0);
    WorkoutRideState state{.workout = m_options.workout, .ftpWatts = m_options.profile.ftpWatts};
    if (m_runner) {
        state.state = m_runner->state();
        state.elapsed = m_runner->elapsed();
        state.bias = m_runner->bias();
        state.latest = m_runner->latest();
    }
    state.distanceMeters = distance;
    return toJson(state);
}

QCoro::Task<> RideScreenModel::saveOnExit()
{
    if (m_closed || m_saved || m_discarded || m_exiting)
        co_return;
    // The exit's save runs once: a second call returns at the check above without waiting for the
    // first.
    m_exiting = true;
    if (m_saving) {
        co_await awaitSaveUnderWay();
        co_return;
    }
    QPointer<RideScreenModel> self = this;
    // A ride still open is ended first, which fills m_completed. If an end is already under way it
    // is not awaited, and the recorder is asked for the session below.
    if (!m_finishing)
        co_await finish();
    if (!self || m_closed)
        co_return;
    // An end still releasing the trainer has not taken the ride yet; the recorder hands the same one again.
    if (m_saving) {
        co_await awaitSaveUnderWay();
        co_return;
    }
    const RecordedSession session = m_completed ? *m_completed : m_recorder->stop();
    if (session.samples.empty() || m_saved || m_discarded)
        co_return;
    co_await storeRide(session);
}

QCoro::Task<> RideScreenModel::awaitSaveUnderWay()
{
    // The rider's own save is under way (the exit's own never overlaps it): quitting waits for its answer rather than
    // racing the shutdown with a fallback of its own. Everything the fallback needs is copied first, since the page may
    // go meanwhile.
    const RecordedSession session = *m_completed;
    const std::shared_ptr<RideStore> store = m_options.store;
    const Completion<bool> outcome = m_saveOutcome;
    // No answer counts like a failed save, so the ride is then kept through the fallback. A ride
    // without samples needs neither.
    const std::optional<bool> stored = co_await outcome.wait();
    if (stored.value_or(false) || session.samples.empty())
        co_return;
    co_await keepUnsavedRide(store, session, kWho);
}

QCoro::Task<> RideScreenModel::storeRide(RecordedSession session)
{
    QPointer<RideScreenModel> self = this;
    // The exit's own save holds off the rider's: the completion view may be showing while it runs.
    m_saving = true;
    notifyPage();
    // The local copy keeps the store alive for the save and the fallback even if the model is
    // destroyed during the await.
    const std::shared_ptr<RideStore> store = m_options.store;
    try {
        QCoro::Task<> saved = store->save(session);
        co_await std::move(saved);
        if (self) {
            m_saved = true;
            m_saving = false;
        }
        co_return;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Workout ride: saving the ride on exit failed: %1").arg(describe(e)));
    }
    if (self)
        m_saving = false;
    // The fallback stands after the handler because C++ does not allow co_await inside a catch
    // block. Success has returned by then, so just a failed save gets here.
    co_await keepUnsavedRide(store, std::move(session), kWho);
}

void RideScreenModel::teardown()
{
    if (m_closed)
        return;
    // Set first, so that a repeated call returns and a coroutine waking later sees the ride as
    // closed. Timers and bridge stop next, since their callbacks use the objects destroyed below.
    m_closed = true;
    m_physicsTimer.cancel();
    m_metricsTimer.cancel();
    m_bridge.reset();
    if (m_runner)
        disconnect(m_runner.get(), nullptr, this, nullptr);
    if (m_recorder)
        disconnect(m_recorder.get(), nullptr, this, nullptr);
    if (m_scorer)
        disconnect(m_scorer.get(), nullptr, this, nullptr);
    if (m_medals) {
        disconnect(m_medals.get(), nullptr, this, nullptr);
        m_medals->dispose();
        m_medals.reset();
    }
    // The recorder goes before the runner, whose raw pointer it holds.
    m_recorder.reset();
    m_runner.reset();
    m_scorer.reset();
}

RideViewPageInputs RideScreenModel::pageInputs() const
{
    RideViewPageInputs page;
    if (m_options.profile.kitColor)
        page.kitColor = QColor::fromRgba(*m_options.profile.kitColor);
    page.focusMode = m_options.profile.focusMode;
    if (m_medals)
        page.medal = m_medals->showing();
    page.ftp = m_options.profile.ftpWatts;
    page.trace = m_trace;
    page.selected = m_selected;
    page.series = m_series;
    page.seriesX = m_seriesX;
    page.ending = m_finishing;
    return page;
}

void RideScreenModel::onRunnerChanged()
{
    // The runner may report this state more than once; finish() turns the repeats away.
    if (m_runner->state() == RunnerState::Finished)
        detached(finish(), QStringLiteral("the end of the workout"));
    if (!m_closed)
        notifyPage();
}

void RideScreenModel::onRecorderChanged()
{
    // Scoring comes first, so the redraw at the end shows the new sample's trace point and stars
    // together.
    scoreNewSamples();
    if (m_medals && m_recorder)
        m_medals->check(*m_recorder);
    notifyPage();
}

void RideScreenModel::scoreNewSamples()
{
    const std::vector<RecordedSample>& samples = m_recorder->samples();
    // The recorder may also signal changes that add no sample. With 12 samples already scored, a
    // list of 12 returns here and a list of 13 adds one point.
    if (samples.size() <= m_scoredCount)
        return;
    const RecordedSample& s = samples.back();
    const Micros elapsed = m_runner->elapsed();
    m_scorer->observe(m_options.workout.intervalIndexAt(elapsed), s.power, s.targetWatts.value_or(0));
    m_trace.push_back(TracePoint{.elapsed = elapsed, .power = s.power, .heartRate = s.heartRate, .cadence = s.cadence});
    m_scoredCount = samples.size();
}

void RideScreenModel::stepPhysics()
{
    if (!m_runner || m_runner->state() != RunnerState::Running)
        return;
    const double power = m_options.trainer.lastMetrics().power.value_or(0);
    // Advances by the fixed interval, not by measured time. A missing power counts as 0 W, and
    // while the ride is paused the distance stands still.
    m_rider.advance(kPhysicsInterval, Grade{}, power);
}

void RideScreenModel::sampleMetrics()
{
    if (!m_runner || m_runner->state() != RunnerState::Running)
        return;
    const auto total = std::chrono::duration_cast<Millis>(m_options.workout.totalDuration()).count();
    const auto elapsed = std::chrono::duration_cast<Millis>(m_runner->elapsed()).count();
    // The position is the share of the whole workout: 10 minutes into 40 give 0.25. An empty
    // workout gives 0 instead of a division by zero.
    const double x = total < 1 ? 0.0 : clamp01(double(elapsed) / double(total));
    const TrainerMetrics& latest = m_runner->latest();
    appendOverlay(x, latest.power.value_or(0), latest.heartRate.value_or(0), latest.cadence.value_or(0),
                  latest.speedKmh.value_or(0.0));
    // Samples are collected even with no metric selected, so one chosen later shows its past too.
    // Just the redraw is spared.
    if (!m_selected.empty())
        notifyPage();
}

QCoro::Task<> RideScreenModel::prepareMedals()
{
    QPointer<RideScreenModel> self = this;
    QCoro::Task<std::unique_ptr<InRideMedals>> loading = loadInRideMedals(
        m_options.store, m_options.profile.ftpWatts, m_options.workout.name, m_options.clock, m_options.scheduler);
    std::unique_ptr<InRideMedals> medals = co_await std::move(loading);
    // The medals are dropped if the page closed while they were loading. A null result leaves the
    // ride without medals, which the other methods check for.
    if (!self || m_closed || !medals)
        co_return;
    m_medals = std::move(medals);
    connect(m_medals.get(), &Observable::changed, this, &RideScreenModel::notifyPage);
    notifyPage();
}

void RideScreenModel::emptySteps(int from, int to)
{
    // The end of the range is excluded: 1 to 4 marks steps 1, 2 and 3.
    for (int k = from; k < to; ++k) {
        m_scorer->setStar(k, SegmentStar::Empty);
        // Clearing the running tally keeps a skipped step from being rated later over its Empty
        // star.
        if (m_scorer->currentIndex == k) {
            m_scorer->currentIndex.reset();
            m_scorer->inBand = 0;
            m_scorer->total = 0;
        }
        m_scorer->notify();
    }
}

void RideScreenModel::addSkipPoints(Micros from, Micros to, bool hadTrace, bool hadSeries)
{
    // Two zero points bound the skipped span: a skip from 5:00 to 8:00 adds them at 300 s and 480
    // s. They are left out when there was no trace before the skip.
    if (hadTrace) {
        m_trace.push_back(TracePoint{.elapsed = from, .power = 0, .heartRate = 0, .cadence = 0});
        m_trace.push_back(TracePoint{.elapsed = to, .power = 0, .heartRate = 0, .cadence = 0});
    }
    const auto total = std::chrono::duration_cast<Millis>(m_options.workout.totalDuration()).count();
    if (hadSeries && total > 0) {
        for (const Micros t : {from, to}) {
            const auto ms = std::chrono::duration_cast<Millis>(t).count();
            appendOverlay(clamp01(double(ms) / double(total)), 0.0, 0.0, 0.0, 0.0);
        }
    }
}

void RideScreenModel::appendOverlay(double x, double power, double heartRate, double cadence, double speed)
{
    // The position and the four values are appended together, so one index means the same moment
    // in every list.
    m_seriesX.push_back(x);
    m_series[MetricKey::Power].push_back(power);
    m_series[MetricKey::HeartRate].push_back(heartRate);
    m_series[MetricKey::Cadence].push_back(cadence);
    m_series[MetricKey::Speed].push_back(speed);
    // The cap holds for every append, a skip's zero points included.
    while (m_seriesX.size() > std::size_t(kMaxOverlaySamples)) {
        // The oldest position leaves together with the oldest value of each metric; dropping just
        // one of them would shift the curves against the positions.
        m_seriesX.erase(m_seriesX.begin());
        for (auto it = m_series.begin(); it != m_series.end(); ++it)
            it->erase(it->begin());
    }
}

void RideScreenModel::notifyPage()
{
    // After teardown the runner, recorder and scorer are gone, so listeners are no longer told to
    // read them.
    if (!m_closed)
        notifyListeners();
}

} // namespace kestrovel
