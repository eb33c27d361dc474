#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "domain/recorded_session.h"
#include "recording/ride_position.h"
#include "trainer/trainer_metrics.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrovel {

class Trainer;
class WorkoutRunner;

enum class RecorderState { Idle, Recording, Paused, Stopped };

// Records a ride as one sample per second of moving time. Ticks once a second; moving time grows only while
// recording and, with a workout runner, only while the runner runs. Moving time and the order of samples come from
// the monotonic clock, so a wall-clock step never bends them; the samples' timestamps are wall time. A tick that
// comes late after a stall (suspend, a blocked loop) counts at most kMaxTickGap, and the whole seconds it passed get a
// sample each with its readings, so a ride holds one sample for each whole second of its moving time.
// The recorder keeps no distance of its own: each sample carries what the position source reports.
// Lives on the UI thread. The ride page owns it; the trainer and the runner belong to the page's owner and the page,
// and must outlive the recorder. The page takes the ride with stop() and then destroys the recorder; destroying it
// cancels the tick and the trainer subscription, so nothing is recorded or notified after that.
class SessionRecorder final : public Observable {
    Q_OBJECT
public:
    using PositionSource = std::function<RidePosition()>;

    struct Options {
        std::optional<QString> workoutName; // the workout's or route's name; becomes the ride's name
        std::optional<int> ftpWatts;        // the rider's FTP at the ride
        // Time runs only while the runner runs; samples then carry its target and step.
        WorkoutRunner* runner = nullptr;
    };

    static constexpr Millis kTickInterval{1000};
    static constexpr Millis kMaxTickGap{2000};

    SessionRecorder(Trainer& trainer, PositionSource position, Options options, const Clock& clock,
                    Scheduler& scheduler, QObject* parent = nullptr);

    // From idle: starts the ride; from paused: resumes. Nothing while recording or once stopped.
    void start();
    void pause();
    void resume();
    // Ends the ride and hands it back. Later calls return the same ride (same id), never a second one.
    RecordedSession stop();

    // The samples so far. The reference stays valid until the next tick; copy what must be kept.
    const std::vector<RecordedSample>& samples() const { return m_samples; }
    Micros elapsed() const { return m_elapsed; }
    RecorderState state() const { return m_state; }
    Trainer& trainer() const { return m_trainer; }
    const std::optional<QString>& workoutName() const { return m_workoutName; }
    const std::optional<int>& ftpWatts() const { return m_ftpWatts; }
    std::optional<WallTime> startedAt() const { return m_startedAt; }

Q_SIGNALS:
    // After a sample was appended or replaced the last one (same whole second); changed() follows, once per sample.
    void sampleRecorded(const kestrovel::RecordedSample& sample);

private:
    void tick();

    Trainer& m_trainer;
    PositionSource m_position;
    std::optional<QString> m_workoutName;
    std::optional<int> m_ftpWatts;
    QPointer<WorkoutRunner> m_runner;
    const Clock& m_clock;
    Scheduler& m_scheduler;

    std::vector<RecordedSample> m_samples;
    QMetaObject::Connection m_metricsSubscription;
    TimerHandle m_tickTimer;
    TrainerMetrics m_latest;
    std::optional<WallTime> m_startedAt;
    std::optional<MonoTime> m_lastTick;
    Micros m_elapsed{0};
    RecorderState m_state = RecorderState::Idle;
    std::optional<RecordedSession> m_stopped;
};

} // namespace kestrovel

Q_DECLARE_METATYPE(kestrovel::RecorderState)
