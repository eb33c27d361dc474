/*
 * Drives a workout from a stopwatch plus an offset: their sum is the position in the workout, from
 * which the current step, the target watts and the end all follow. A periodic tick checks for the
 * end, counts idle time and pushes the target, while trainer readings refresh the metrics and can
 * resume an automatic pause. Commands to the trainer are coroutines that may outlive the runner,
 * so code that touches members after such an await first checks a QPointer. Listeners are told
 * once a command has completed.
 */
#include "erg/workout_runner.h"

#include "core/log.h"
#include "core/numbers.h"
#include "trainer/trainer.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace kestrovel {

namespace {

// Runs a task nobody awaits; a failure is logged here instead of being lost with the task.
QCoro::Task<> detached(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("WorkoutRunner: %1 failed: %2").arg(what, QString::fromUtf8(e.what())));
    } catch (...) {
        logLine(QStringLiteral("WorkoutRunner: %1 failed").arg(what));
    }
}

} // namespace

void WorkoutRunner::Stopwatch::start()
{
    // Starting a running stopwatch changes nothing, so the time since the first start is not lost.
    if (!m_since)
        m_since = m_clock.monotonic();
}

void WorkoutRunner::Stopwatch::stop()
{
    if (m_since) {
        m_banked += m_clock.monotonic() - *m_since;
        m_since.reset();
    }
}

void WorkoutRunner::Stopwatch::reset()
{
    m_banked = Micros{0};
    // A running stopwatch keeps running and counts from now; a stopped one stays at zero.
    if (m_since)
        m_since = m_clock.monotonic();
}

Micros WorkoutRunner::Stopwatch::elapsed() const
{
    return m_banked + (m_since ? m_clock.monotonic() - *m_since : Micros{0});
}

// The clock and the scheduler are held by reference like the trainer, so they too must outlive the
// runner.
WorkoutRunner::WorkoutRunner(Trainer& trainer, Workout workout, int ftpWatts, const Clock& clock, Scheduler& scheduler,
                             QObject* parent) :
    Observable(parent),
    m_trainer(trainer),
    m_workout(std::move(workout)),
    m_ftpWatts(ftpWatts),
    m_scheduler(scheduler),
    m_stopwatch(clock)
{
    QObject::connect(&m_trainer, &Trainer::metrics, this, &WorkoutRunner::onMetrics);
}

QCoro::Task<> WorkoutRunner::start()
{
    if (m_state == RunnerState::Running)
        co_return;
    if (m_state == RunnerState::Finished) {
        resetWorkout();
        m_lastSentWatts = -1;
    }
    m_stopwatch.start();
    m_state = RunnerState::Running;
    // Pausing leaves the timer active, so a resume reuses it; only after a stop or a finish is a
    // new one needed.
    if (!m_tickTimer.isActive())
        m_tickTimer = m_scheduler.periodic(kTickInterval, [this] { runTick(); });
    co_await notifyAfter(pushTarget());
}

void WorkoutRunner::pause()
{
    if (m_state != RunnerState::Running)
        return;
    m_stopwatch.stop();
    m_state = RunnerState::Paused;
    m_autoPaused = false;
    notifyListeners();
}

QCoro::Task<> WorkoutRunner::stop()
{
    // The tick is cancelled and the state set to idle before the await, so no tick can push a
    // target while the release is under way.
    m_tickTimer.cancel();
    resetWorkout();
    m_state = RunnerState::Idle;
    co_await notifyAfter(releaseTrainer());
}

QCoro::Task<> WorkoutRunner::skipToNextInterval()
{
    const int last = int(m_workout.intervals.size()) - 1;
    // Without a current step, the fallback leads to the index just past the last step, which
    // finishes a started workout.
    co_await skipToInterval(intervalIndex().value_or(last) + 1);
}

QCoro::Task<> WorkoutRunner::skipToInterval(int i)
{
    if (m_state == RunnerState::Finished || i < 0)
        co_return;
    const bool started = m_state == RunnerState::Running || m_state == RunnerState::Paused;
    if (i < int(m_workout.intervals.size())) {
        // Only the offset moves; the stopwatch keeps the real moving time. At 100 s on the
        // stopwatch, a step starting at 300 s gives an offset of 200 s, and one starting at 60 s
        // gives -40 s. A jump made while idle survives into start().
        m_offset = m_workout.startOf(i) - m_stopwatch.elapsed();
        if (started)
            co_await notifyAfter(pushTarget());
        else
            notifyListeners();
        co_return;
    }
    if (!started)
        co_return;
    m_offset = m_workout.totalDuration() - m_stopwatch.elapsed();
    markFinished();
    co_await notifyAfter(releaseTrainer());
}

QCoro::Task<> WorkoutRunner::increaseIntensity()
{
    co_await setBias(m_bias + kBiasStep);
}

QCoro::Task<> WorkoutRunner::decreaseIntensity()
{
    co_await setBias(m_bias - kBiasStep);
}

Micros WorkoutRunner::elapsed() const
{
    return m_stopwatch.elapsed() + m_offset;
}

int WorkoutRunner::targetWatts() const
{
    // For example, 0.9 of an FTP of 250 W at intensity 1.05 is 236.25, sent as 236 W.
    return roundToInt(m_workout.ftpAt(elapsed()) * double(m_ftpWatts) * m_bias);
}

std::optional<int> WorkoutRunner::intervalIndex() const
{
    return m_workout.intervalIndexAt(elapsed());
}

std::optional<WorkoutInterval> WorkoutRunner::currentInterval() const
{
    const auto i = intervalIndex();
    if (!i)
        return std::nullopt;
    return m_workout.intervals[size_t(*i)];
}

std::optional<WorkoutInterval> WorkoutRunner::nextInterval() const
{
    const auto i = intervalIndex();
    if (!i || size_t(*i) + 1 >= m_workout.intervals.size())
        return std::nullopt;
    return m_workout.intervals[size_t(*i) + 1];
}

Micros WorkoutRunner::remaining() const
{
    // The clock can run past the end before the next tick notices, hence the floor at zero.
    return std::max(m_workout.totalDuration() - elapsed(), Micros{0});
}

Micros WorkoutRunner::remainingInInterval() const
{
    return m_workout.remainingInInterval(elapsed());
}

int WorkoutRunner::intensityPercent() const
{
    return roundToInt(m_bias * 100.0);
}

bool WorkoutRunner::isPedaling() const
{
    // A reported cadence decides on its own: 0 rpm is not pedaling, whatever the power (ERG may still show some).
    if (m_latest.cadence)
        return *m_latest.cadence >= 1;
    return m_latest.power.value_or(0) > 5;
}

void WorkoutRunner::onMetrics(const TrainerMetrics& metrics)
{
    // Stored first, because the resume check reads the new values through isPedaling().
    m_latest = metrics;
    maybeAutoResume();
    notifyListeners();
}

void WorkoutRunner::maybeAutoResume()
{
    // The flag tells an automatic pause from a manual one, which pedaling must not end.
    if (m_state != RunnerState::Paused || !m_autoPaused || !isPedaling())
        return;
    m_autoPaused = false;
    m_stopwatch.start();
    m_state = RunnerState::Running;
    pushTargetDetached();
}

void WorkoutRunner::autoPause()
{
    m_stopwatch.stop();
    m_state = RunnerState::Paused;
    m_autoPaused = true;
    m_idleTime = Micros{0};
    notifyListeners();
}

void WorkoutRunner::runTick()
{
    detached(tick(), QStringLiteral("tick"));
}

void WorkoutRunner::pushTargetDetached()
{
    detached(pushTarget(), QStringLiteral("target"));
}

QCoro::Task<> WorkoutRunner::tick()
{
    if (m_state != RunnerState::Running)
        co_return;
    // The end is tested before idle time, so a rider who stops pedaling at the finish gets a
    // finished workout and not a pause.
    if (elapsed() >= m_workout.totalDuration()) {
        markFinished();
        co_await notifyAfter(releaseTrainer());
        co_return;
    }
    if (isPedaling()) {
        m_idleTime = Micros{0};
    } else {
        m_idleTime += kTickInterval;
        if (m_idleTime >= kAutoPauseAfter) {
            autoPause();
            co_return;
        }
    }
    co_await notifyAfter(pushTarget());
}

QCoro::Task<> WorkoutRunner::pushTarget()
{
    const int watts = targetWatts();
    // After a send the count is 0, so the next five equal pushes are skipped and the sixth is
    // written, about 3 s later at the tick rate. A changed target skips the counting and goes out
    // at once.
    if (watts == m_lastSentWatts && ++m_sameTargetCount < kResendEvery)
        co_return;
    m_lastSentWatts = watts;
    m_sameTargetCount = 0;
    if (m_trainer.supportsErg())
        co_await m_trainer.setTargetPower(watts);
}

QCoro::Task<> WorkoutRunner::releaseTrainer()
{
    QPointer<WorkoutRunner> self(this);
    // A trainer that takes grades is left on flat ground rather than at 0 W in ERG.
    if (m_trainer.supportsSimulation())
        co_await m_trainer.setSimulation(Grade{});
    else
        co_await m_trainer.setTargetPower(0);
    if (!self)
        co_return;
    // Forgetting the last target makes the next push write even if the watts are the same as
    // before the release.
    m_lastSentWatts = -1;
}

QCoro::Task<> WorkoutRunner::setBias(double value)
{
    // The clamp also absorbs the drift of repeated 0.05 steps (1.0 + 10 × 0.05 is a hair above 1.5).
    const double bias = std::clamp(value, kMinBias, kMaxBias);
    // At a limit the clamp returns the current value, so another step in that direction ends here
    // without a command or a notification.
    if (bias == m_bias)
        co_return;
    m_bias = bias;
    // As with skips, only a started workout writes to the trainer: an idle or ended ride leaves it released.
    if (m_state == RunnerState::Running || m_state == RunnerState::Paused)
        co_await notifyAfter(pushTarget());
    else
        notifyListeners();
}

QCoro::Task<> WorkoutRunner::notifyAfter(QCoro::Task<> step)
{
    // The pointer is taken before the await, as the runner may be gone afterwards. If the step
    // throws, the exception passes to the awaiting caller and no listener is told.
    QPointer<WorkoutRunner> self(this);
    co_await std::move(step);
    if (self)
        notifyListeners();
}

void WorkoutRunner::resetWorkout()
{
    // Stopped before the reset, since resetting a running stopwatch would leave it counting.
    m_stopwatch.stop();
    m_stopwatch.reset();
    m_offset = Micros{0};
    m_bias = 1.0;
    m_autoPaused = false;
    m_idleTime = Micros{0};
}

void WorkoutRunner::markFinished()
{
    // Offset and intensity are kept, so the position still reads as the end until start() or
    // stop() resets them.
    m_tickTimer.cancel();
    m_stopwatch.stop();
    m_state = RunnerState::Finished;
}

} // namespace kestrovel
