#pragma once

#include "companion/ride_command.h"
#include "core/clock.h"
#include "core/completion.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "domain/cyclist_profile.h"
#include "domain/medal_grant.h"
#include "domain/metric_key.h"
#include "domain/recorded_session.h"
#include "domain/session_summary.h"
#include "domain/workout.h"
#include "erg/segment_scorer.h"
#include "erg/workout_runner.h"
#include "physics/virtual_rider.h"
#include "recording/session_recorder.h"
#include "ride/in_ride_medals.h"
#include "ride/ride_store.h"
#include "ui/workout_ride/ride_view_state.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovel {

class CompanionChannel;
class RideBridge;
class Trainer;

// The rules of the workout ride page, without a widget: it owns the ride's engine objects (runner, recorder,
// scorer, flat-ground rider, bridge, in-ride medals), runs their timers on the injected scheduler, keeps the
// overlay's series and the graph's trace, and ends, saves, exports or discards the ride. Notifies its listeners
// whenever what the page shows may have changed.
//
// UI thread. The trainer, the channel, the clock and the scheduler belong to the page's owner and must outlive the
// model. teardown() lets go of everything the ride built, once; the page calls it from its close hook.
class RideScreenModel final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kPhysicsInterval{100};
    static constexpr Millis kSampleInterval{1000};
    static constexpr int kMaxOverlaySamples = 6000;
    static inline const QString kSaveFailedPrefix = QStringLiteral("No se pudo guardar: ");
    static inline const QString kExportFailedPrefix = QStringLiteral("No se pudo exportar: ");

    struct Options {
        Trainer& trainer;
        Workout workout;
        CyclistProfile profile;
        // Shared: a save under way and the exit's last resort run on after the page has gone.
        std::shared_ptr<RideStore> store;
        // No channel: the ride is not mirrored to a companion.
        CompanionChannel* companion = nullptr;
        const Clock& clock;
        Scheduler& scheduler;
    };
    // Asks the rider whether to end; true ends the ride.
    using ConfirmEnd = std::function<QCoro::Task<bool>()>;

    explicit RideScreenModel(Options options, QObject* parent = nullptr);
    ~RideScreenModel() override;

    // The page's set-up when it is first shown: listeners, the bridge, both timers, the medals' loading.
    void begin();

    // The start and resume controls and the command "resume". Nothing once the end has begun.
    QCoro::Task<> start();
    void pause();
    QCoro::Task<> skip();
    // The command "gotoStep": while idle it only moves the start; forward while riding empties the stars passed.
    QCoro::Task<> gotoStep(int index);
    // +1 raises the intensity, -1 lowers it, 0 leaves it.
    QCoro::Task<> ergBias(int direction);
    void selectMetric(MetricKey key);
    // The end control: pauses a running ride, asks, then ends it or resumes what was running.
    QCoro::Task<> requestEnd(ConfirmEnd confirm);
    // Ends the ride at once; runs its work once, whoever asks.
    QCoro::Task<> finish();

    QCoro::Task<> save();
    QCoro::Task<> exportRide();
    void discard();

    // What the bridge hands over for each companion command; failures are logged, never thrown.
    void applyCommand(const RideCommand& command);
    // What the bridge publishes: the "workout" state, or "done" once the ride has ended.
    Json rideState() const;

    // The exit step when the window closes: a ride with samples that was neither saved nor discarded is ended and
    // saved; when the store refuses it, its FIT file is written to the app's data folder instead. A save already
    // under way is awaited, and its failure leads to the same file.
    QCoro::Task<> saveOnExit();
    // Timers, bridge, medals, recorder, runner and scorer go; runs once, later calls do nothing.
    void teardown();

    // Null after teardown().
    WorkoutRunner* runner() const { return m_runner.get(); }
    SessionRecorder* recorder() const { return m_recorder.get(); }
    SegmentScorer* scorer() const { return m_scorer.get(); }
    InRideMedals* medals() const { return m_medals.get(); }
    RideBridge* bridge() const { return m_bridge.get(); }
    const VirtualRider& rider() const { return m_rider; }

    const Workout& workout() const { return m_options.workout; }
    const CyclistProfile& profile() const { return m_options.profile; }
    const std::optional<RecordedSession>& completed() const { return m_completed; }
    bool isSaving() const { return m_saving; }
    bool isEnding() const { return m_finishing; }
    bool isClosed() const { return m_closed; }
    const std::vector<TracePoint>& trace() const { return m_trace; }
    const std::vector<MetricKey>& selected() const { return m_selected; }
    const QHash<MetricKey, std::vector<double>>& series() const { return m_series; }
    const std::vector<double>& seriesX() const { return m_seriesX; }
    // What the live view is given beside the engine objects.
    RideViewPageInputs pageInputs() const;

Q_SIGNALS:
    // The end has begun: a confirmation still open must go, the ride is being closed another way.
    void endBegan();
    // Saved (or nothing to save) or discarded: the page closes.
    void closeRequested();
    // A failure of what the rider started, as the text to show.
    void failed(const QString& message);

private:
    void onRunnerChanged();
    void onRecorderChanged();
    void scoreNewSamples();
    void stepPhysics();
    void sampleMetrics();
    QCoro::Task<> prepareMedals();
    // Steps [from, to) as skipped: empty stars, the open step dropped, the scorer told after each.
    void emptySteps(int from, int to);
    // The drop to zero across a skipped span, on the graph's trace and the overlay.
    void addSkipPoints(Micros from, Micros to, bool hadTrace, bool hadSeries);
    void appendOverlay(double x, double power, double heartRate, double cadence, double speed);
    QCoro::Task<bool> saveCompleted(RecordedSession session);
    QCoro::Task<> awaitSaveUnderWay();
    QCoro::Task<> storeRide(RecordedSession session);
    void notifyPage();

    Options m_options;
    std::unique_ptr<WorkoutRunner> m_runner;
    std::unique_ptr<SessionRecorder> m_recorder;
    std::unique_ptr<SegmentScorer> m_scorer;
    std::unique_ptr<RideBridge> m_bridge;
    std::unique_ptr<InRideMedals> m_medals;
    VirtualRider m_rider;
    TimerHandle m_physicsTimer;
    TimerHandle m_metricsTimer;

    std::vector<TracePoint> m_trace;
    std::vector<MetricKey> m_selected;
    QHash<MetricKey, std::vector<double>> m_series;
    std::vector<double> m_seriesX;
    std::size_t m_scoredCount = 0;
    std::optional<RecordedSession> m_completed;
    // The answer of the latest save, for an exit that starts while it runs.
    Completion<bool> m_saveOutcome;
    bool m_begun = false;
    bool m_finishing = false;
    bool m_confirming = false;
    bool m_saving = false;
    bool m_saved = false;
    bool m_discarded = false;
    bool m_exiting = false;
    bool m_closed = false;
};

} // namespace kestrovel
