#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "domain/medal_grant.h"
#include "domain/recorded_session.h"
#include "domain/rider_stats.h"
#include "domain/session_summary.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kestrovel {

class SessionRecorder;

// Grants medal tiers while a ride is in progress: the moment the ride lifts the rider's statistics over a
// threshold, the new tiers go to `onUnlocked` (which stores and pushes them) and are shown one after another, 4 s
// each. Notifies its listeners when the tier shown changes.
//
// UI thread. The ride page creates it once the rider's rides and earned tiers are loaded, calls check() on every
// notification of its recorder and dispose() when it closes. The clock and scheduler must outlive it.
class InRideMedals final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kShowFor{4000};

    struct Options {
        // The tiers already stored for the rider.
        QList<MedalGrant> granted;
        int ftp = 0;
        // The rider's saved rides, as loaded before the ride.
        QList<SessionSummary> history;
        // Runs with every batch of new tiers, in the order of newUnlocks; never with an empty list.
        std::function<void(const QList<MedalGrant>&)> onUnlocked;
        // The workout's name on a workout ride, the route's on a route ride.
        std::optional<QString> workoutName;
    };

    InRideMedals(Options options, const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);

    // At most once per recorded second: the tiers that the history plus the ride so far reach and that were not
    // granted before.
    void check(const SessionRecorder& recorder);
    // The same from what a recorder reports: its moving time, its start once it has one, and its samples.
    void check(Micros elapsed, std::optional<WallTime> startedAt, const std::vector<RecordedSample>& samples);
    // The tier shown now, if any.
    const std::optional<MedalGrant>& showing() const { return m_showing; }
    // Tiers waiting to be shown.
    const QList<MedalGrant>& queue() const { return m_queue; }
    // How many times the statistics were worked out.
    int checks() const { return m_checks; }
    // Cancels the notice timer and lets go of the listeners; nothing is checked or shown after it.
    void dispose();

private:
    void showNext();
    // Brings the copy of the ride up to the recorder's samples, copying only what is new.
    void follow(const std::vector<RecordedSample>& samples);

    const Clock& m_clock;
    Scheduler& m_scheduler;
    HistoryStats m_history;
    std::function<void(const QList<MedalGrant>&)> m_onUnlocked;
    std::optional<QString> m_workoutName;
    int m_ftp = 0;
    // Until the recorder has started, the moment the watcher was made.
    WallTime m_createdAt;
    QSet<QString> m_grantedKeys;
    QList<MedalGrant> m_queue;
    std::optional<MedalGrant> m_showing;
    TimerHandle m_noticeTimer;
    std::chrono::seconds m_lastSecond{-1};
    RecordedSession m_live;
    bool m_disposed = false;
    int m_checks = 0;
};

} // namespace kestrovel
