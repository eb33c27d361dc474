#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "domain/workout.h"
#include "trainer/trainer_metrics.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

class Trainer;

enum class RunnerState { Idle, Running, Paused, Finished };

// The ERG engine of a workout ride. Keeps the workout clock (monotonic, plus the offset that skips add), ticks every
// 500 ms, writes the target power of the moment to the trainer (a new target at once, an unchanged one every
// sixth push, so a trainer that lost it gets it back), pauses by itself after 5 s without pedaling and resumes when
// pedaling starts again, and releases the trainer when the workout ends.
// Lives on the UI thread. The ride page owns it; the trainer belongs to whoever gave it and must outlive the runner.
// Destroying the runner cancels the tick and the trainer subscription and leaves the trainer as it is: a page that
// hands the trainer back awaits stop() first. A trainer command still on its way when the runner goes finishes
// without it, and nothing is notified.
class WorkoutRunner final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kTickInterval{500};
    // Time without pedaling after which a running workout pauses itself (the 10th idle tick).
    static constexpr Millis kAutoPauseAfter{5000};
    // An unchanged target is written again at every this-many-th push.
    static constexpr int kResendEvery = 6;
    static constexpr double kBiasStep = 0.05;
    static constexpr double kMinBias = 0.5;
    static constexpr double kMaxBias = 1.5;

    WorkoutRunner(Trainer& trainer, Workout workout, int ftpWatts, const Clock& clock, Scheduler& scheduler,
                  QObject* parent = nullptr);

    // From idle or paused: run; from finished: start over from the beginning at intensity 100 %.
    QCoro::Task<> start();
    // A manual pause: pedaling never resumes it, only start() does. Nothing unless running.
    void pause();
    // Back to idle with the clock at 0 and intensity 100 %; releases the trainer (flat grade in simulation, else
    // 0 W) and completes once the trainer has taken that.
    QCoro::Task<> stop();
    // Skipping from the last step finishes the workout.
    QCoro::Task<> skipToNextInterval();
    // To the start of step i; past the last step finishes a started workout. Nothing once finished or for i < 0.
    QCoro::Task<> skipToInterval(int i);
    QCoro::Task<> increaseIntensity();
    QCoro::Task<> decreaseIntensity();

    Trainer& trainer() const { return m_trainer; }
    const Workout& workout() const { return m_workout; }
    int ftpWatts() const { return m_ftpWatts; }

    // The workout clock: moving time plus what skips and jumps added.
    Micros elapsed() const;
    int targetWatts() const;
    std::optional<int> intervalIndex() const;
    std::optional<WorkoutInterval> currentInterval() const;
    std::optional<WorkoutInterval> nextInterval() const;
    Micros remaining() const;
    Micros remainingInInterval() const;
    int intensityPercent() const;
    RunnerState state() const { return m_state; }
    bool autoPaused() const { return m_autoPaused; }
    double bias() const { return m_bias; }
    // The last reading of the trainer.
    const TrainerMetrics& latest() const { return m_latest; }

private:
    // A monotonic stopwatch on the injected clock.
    class Stopwatch {
    public:
        explicit Stopwatch(const Clock& clock) : m_clock(clock) { }
        void start();
        void stop();
        void reset();
        Micros elapsed() const;

    private:
        const Clock& m_clock;
        Micros m_banked{0};
        std::optional<MonoTime> m_since;
    };

    bool isPedaling() const;
    void onMetrics(const TrainerMetrics& metrics);
    void maybeAutoResume();
    void autoPause();
    // Fire-and-forget forms for timer and signal callbacks; they swallow and log any failure.
    void runTick();
    void pushTargetDetached();
    QCoro::Task<> tick();
    QCoro::Task<> pushTarget();
    QCoro::Task<> releaseTrainer();
    QCoro::Task<> setBias(double value);
    // Awaits a trainer command, then notifies unless the runner was destroyed meanwhile.
    QCoro::Task<> notifyAfter(QCoro::Task<> step);
    // The clock back to 0 (stopped), intensity 100 %, no pause or idle time pending.
    void resetWorkout();
    // Cancels the tick and stops the clock; the caller releases the trainer.
    void markFinished();

    Trainer& m_trainer;
    Workout m_workout;
    int m_ftpWatts;
    Scheduler& m_scheduler;

    Stopwatch m_stopwatch;
    TimerHandle m_tickTimer;
    int m_lastSentWatts = -1; // -1: nothing sent since the start or the last release
    int m_sameTargetCount = 0;
    Micros m_offset{0};
    double m_bias = 1.0;
    bool m_autoPaused = false;
    Micros m_idleTime{0};
    RunnerState m_state = RunnerState::Idle;
    TrainerMetrics m_latest;
};

} // namespace kestrovel

Q_DECLARE_METATYPE(kestrovel::RunnerState)
