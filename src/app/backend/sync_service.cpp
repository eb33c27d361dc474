/*
 * Uploads pending rides one at a time. The timer, the connection listener and direct callers all
 * enter through sync(), where m_running lets one run through; upload() then walks the pending ids
 * and marks rides as synced. Both coroutines check a QPointer after waiting, because the service
 * may be destroyed meanwhile.
 */
#include "backend/sync_service.h"

#include "backend/account_controller.h"
#include "core/log.h"
#include "data/session_repository.h"
#include "export/fit/fit_activity_encoder.h"

#include <QPointer>

namespace kestrovel {

SyncService::SyncService(SessionRepository& sessions, AccountController& accounts, NetworkReachability& network,
                         Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_sessions(sessions),
    m_accounts(accounts),
    m_network(network),
    m_scheduler(scheduler)
{ }

SyncService::~SyncService()
{
    stop();
}

void SyncService::start()
{
    // Comes before the timer check, so a repeated start() still asks for a run but installs no
    // second timer or listener.
    sync();
    if (m_timer.isActive())
        return;
    m_timer = m_scheduler.periodic(kInterval, [this] { sync(); });
    m_connections = connect(&m_network, &NetworkReachability::kindsChanged, this, &SyncService::connectionsChanged);
}

void SyncService::stop()
{
    m_timer.cancel();
    disconnect(m_connections);
}

void SyncService::connectionsChanged(const QList<ConnectionKind>& kinds)
{
    // The signal can also report that connections went away; only a list with a usable one starts
    // a run.
    if (hasConnection(kinds))
        sync();
}

QCoro::Task<> SyncService::sync()
{
    // Checked and set before the first suspension, so two triggers at the same moment make one run.
    if (m_running || !m_accounts.account())
        co_return;
    m_running = true;
    QPointer<SyncService> self(this);
    try {
        co_await upload();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Upload: the run stopped: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(QString::fromUtf8("Upload: the run stopped."));
    }
    if (!self)
        co_return;
    m_running = false;
    Q_EMIT runFinished();
}

QCoro::Task<> SyncService::upload()
{
    QPointer<SyncService> self(this);
    // The list is taken once, so a ride saved during this run waits for the next one.
    const QStringList pending = co_await m_sessions.pendingSyncIds();
    for (const QString& id : pending) {
        if (!self)
            co_return;
        std::optional<RecordedSession> ride = co_await m_sessions.findById(id);
        if (!self)
            co_return;
        // Nothing to send: the service will never need it.
        if (!ride || ride->samples.empty()) {
            co_await m_sessions.markSynced(id);
            continue;
        }
        const QByteArray fit = FitActivityEncoder{}.encode(*ride);
        const RideUploadOutcome outcome = co_await m_accounts.syncSession(*ride, fit);
        if (!self)
            co_return;
        // The remaining ids stay pending. A Refused ride also stays pending, but the loop moves
        // on.
        if (outcome == RideUploadOutcome::Failed)
            co_return;
        if (outcome == RideUploadOutcome::Accepted)
            co_await m_sessions.markSynced(id);
    }
}

} // namespace kestrovel
