#include "recording/session_recorder.h"

#include "core/uuid.h"
#include "erg/workout_runner.h"
#include "trainer/trainer.h"

#include <algorithm>

namespace kestrovel {

namespace {

qint64 wholeSeconds(Micros d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

} // namespace

SessionRecorder::SessionRecorder(Trainer& trainer, PositionSource position, Options options, const Clock& clock,
                                 Scheduler& scheduler, QObject* parent) :
    Observable(parent),
    m_trainer(trainer),
    m_position(std::move(position)),
    m_workoutName(std::move(options.workoutName)),
    m_ftpWatts(options.ftpWatts),
    m_runner(options.runner),
    m_clock(clock),
    m_scheduler(scheduler)
{ }

void SessionRecorder::start()
{
    if (m_state == RecorderState::Recording || m_state == RecorderState::Stopped)
        return;
    if (m_state == RecorderState::Idle) {
        m_startedAt = m_clock.now();
        m_metricsSubscription = QObject::connect(&m_trainer, &Trainer::metrics, this,
                                                 [this](const TrainerMetrics& metrics) { m_latest = metrics; });
        m_tickTimer = m_scheduler.periodic(kTickInterval, [this] { tick(); });
    }
    // From paused this also restarts the gap measurement.
    m_lastTick = m_clock.monotonic();
    m_state = RecorderState::Recording;
    notifyListeners();
}

void SessionRecorder::pause()
{
    if (m_state != RecorderState::Recording)
        return;
    m_state = RecorderState::Paused;
    notifyListeners();
}

void SessionRecorder::resume()
{
    if (m_state != RecorderState::Paused)
        return;
    m_state = RecorderState::Recording;
    notifyListeners();
}

RecordedSession SessionRecorder::stop()
{
    if (m_stopped)
        return *m_stopped;
    m_tickTimer.cancel();
    QObject::disconnect(m_metricsSubscription);
    m_state = RecorderState::Stopped;
    m_stopped = RecordedSession{
        .id = newUuidV4(),
        .startedAt = m_startedAt.value_or(m_clock.now()),
        .duration = m_elapsed,
        .samples = m_samples,
        .workoutName = m_workoutName,
        .ftpWatts = m_ftpWatts,
    };
    notifyListeners();
    return *m_stopped;
}

void SessionRecorder::tick()
{
    // Measured on every tick, whatever the state, so time spent paused never reaches the moving time.
    const MonoTime now = m_clock.monotonic();
    const MonoTime previous = m_lastTick.value_or(now);
    m_lastTick = now;
    if (m_state != RecorderState::Recording)
        return;
    if (m_runner && m_runner->state() != RunnerState::Running)
        return;

    // A late tick (suspend, a blocked loop) must not turn a stall into minutes of riding.
    m_elapsed += std::clamp(now - previous, Micros{0}, Micros{kMaxTickGap});

    // A sample closes a whole second of moving time, so a ride holds exactly as many samples as the whole seconds
    // it stores as its duration; a tick inside the first second (a start from paused) has closed none yet.
    const qint64 second = wholeSeconds(m_elapsed);
    if (second < 1) {
        notifyListeners();
        return;
    }

    const WallTime wallNow = m_clock.now();
    const RidePosition position = m_position ? m_position() : RidePosition{};
    RecordedSample sample{
        .elapsed = m_elapsed,
        .timestamp = wallNow,
        .power = m_latest.power,
        .cadence = m_latest.cadence,
        .heartRate = m_latest.heartRate,
        .speedKmh = position.speedKmh,
        .distanceMeters = position.distanceMeters,
        .intervalIndex = m_runner ? m_runner->intervalIndex() : std::nullopt,
        .altitudeMeters = position.altitudeMeters,
        .targetWatts = m_runner ? std::optional<int>(m_runner->targetWatts()) : std::nullopt,
    };
    if (!m_samples.empty() && wholeSeconds(m_samples.back().elapsed) == second) {
        m_samples.back() = sample;
        Q_EMIT sampleRecorded(m_samples.back());
        notifyListeners();
        return;
    }

    // A late tick passed whole seconds without a sample: each gets the readings of this tick at its own moving time,
    // stamped back from now by the moving time still to come.
    const qint64 firstMissing = m_samples.empty() ? 1 : wholeSeconds(m_samples.back().elapsed) + 1;
    std::vector<RecordedSample> due;
    due.reserve(std::size_t(second - firstMissing + 1));
    for (qint64 missing = firstMissing; missing < second; ++missing) {
        RecordedSample filled = sample;
        filled.elapsed = std::chrono::seconds{missing};
        filled.timestamp = wallNow - (m_elapsed - filled.elapsed);
        due.push_back(filled);
    }
    due.push_back(sample);

    // A listener may stop or destroy the recorder; nothing is added after that.
    QPointer<SessionRecorder> self(this);
    for (const RecordedSample& next : due) {
        m_samples.push_back(next);
        Q_EMIT sampleRecorded(m_samples.back());
        if (!self || m_state == RecorderState::Stopped)
            return;
        notifyListeners();
        if (!self || m_state == RecorderState::Stopped)
            return;
    }
}

} // namespace kestrovel
