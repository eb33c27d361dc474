#pragma once

#include "core/scheduler.h"
#include "platform/network_reachability.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace kestrovel {

class AccountController;
class SessionRepository;

// Uploads the saved rides that the service does not have yet, oldest first, each with its FIT file, and marks each
// one synced once the service has it. A run starts at start(), every 120 s, whenever a connection comes up, after a
// ride and on every sign-in (the last two through sync()); one run at a time, and a trigger during a run is
// dropped. A ride the service refuses stays pending without holding back the rides after it and is tried again at
// the next run; no answer, a failing service or a refused token ends the run. An upload on which nothing moves
// ends as no answer at the client's inactivity limit, so a hung service never holds a run for good; an upload whose
// answer was lost is sent again at a later run, which the service files as the same ride by its id. Nothing is
// reported to the rider.
//
// Lives on the UI thread; created by the app root, which keeps it for the whole run, calls stop() at exit and
// destroys it before the account controller and the database. Everything passed in must outlive it. Destroying it
// cancels the timer and drops the connection listener; during a run that is safe too: the run stops at its next step.
class SyncService final : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kInterval{120000};

    SyncService(SessionRepository& sessions, AccountController& accounts, NetworkReachability& network,
                Scheduler& scheduler, QObject* parent = nullptr);
    ~SyncService() override;

    // One run now (not awaited); the first call also installs the 120 s timer and the connection listener.
    void start();
    // One run; returns at once when a run is going or no account is signed in. Never fails.
    QCoro::Task<> sync();
    // Ends the automatic triggers (timer and connection listener); a run in progress goes on to its end and
    // runFinished() still follows it. sync() keeps working, and start() installs the triggers again.
    void stop();

    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // After each run that started, however it ended.
    void runFinished();

private:
    QCoro::Task<> upload();
    void connectionsChanged(const QList<ConnectionKind>& kinds);

    SessionRepository& m_sessions;
    AccountController& m_accounts;
    NetworkReachability& m_network;
    Scheduler& m_scheduler;
    TimerHandle m_timer;
    QMetaObject::Connection m_connections;
    bool m_running = false;
};

} // namespace kestrovel
