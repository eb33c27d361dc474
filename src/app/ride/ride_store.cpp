#include "ride/ride_store.h"

#include "backend/sync_service.h"
#include "core/log.h"
#include "data/medal_repository.h"
#include "data/session_repository.h"
#include "export/session_export.h"
#include "ride/in_ride_medals.h"
#include "ride/kept_rides.h"

#include <QFileInfo>

#include <exception>

namespace kestrovel {

namespace {

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The store's steps as plain coroutines over values: no coroutine frame points into the store, which a page may let
// go of while a step runs.
QCoro::Task<> saveRide(SessionRepository* sessions, RecordedSession session, QString profileId)
{
    co_await sessions->save(std::move(session), std::move(profileId));
}

QCoro::Task<> syncRides(SyncService* sync)
{
    try {
        co_await sync->sync();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Ride: the sync after the ride failed: %1").arg(describe(e)));
    }
}

QCoro::Task<QList<SessionSummary>> riderHistory(SessionRepository* sessions, QString profileId)
{
    // Named, not a temporary inside the co_await: GCC 12 can destroy such a temporary twice.
    HistoryPage page{.offset = 0, .profileId = std::move(profileId)};
    co_return co_await sessions->history(AppRideStore::kWholeHistory, std::move(page));
}

QCoro::Task<QList<MedalGrant>> riderMedals(MedalRepository* medals, QString profileId)
{
    co_return co_await medals->allFor(std::move(profileId));
}

QCoro::Task<> shareRide(SessionExport exporter, RecordedSession session)
{
    co_await exporter.shareFit(std::move(session));
}

QCoro::Task<QString> keepRide(SessionExport exporter, RecordedSession session)
{
    // Never under an earlier kept ride's name: a second failed save of the same ride must not replace the first.
    const QString path = co_await exporter.writeNewFit(std::move(session));
    noteKeptRide(QFileInfo(path).absolutePath(), path);
    co_return path;
}

} // namespace

AppRideStore::AppRideStore(Services services, QString profileId) :
    m_services(std::move(services)),
    m_profileId(std::move(profileId))
{ }

QCoro::Task<> AppRideStore::save(RecordedSession session)
{
    return saveRide(&m_services.sessions, std::move(session), m_profileId);
}

void AppRideStore::sync()
{
    syncRides(&m_services.sync);
}

QCoro::Task<QList<SessionSummary>> AppRideStore::history()
{
    return riderHistory(&m_services.sessions, m_profileId);
}

QCoro::Task<QList<MedalGrant>> AppRideStore::granted()
{
    return riderMedals(&m_services.medals, m_profileId);
}

RideMedalStore AppRideStore::medals()
{
    return rideMedalStore(m_services.medals, m_services.medalSync, m_profileId);
}

QCoro::Task<> AppRideStore::exportFit(RecordedSession session)
{
    return shareRide(SessionExport(m_services.share, m_services.exportFolder), std::move(session));
}

QCoro::Task<QString> AppRideStore::keepFit(RecordedSession session)
{
    return keepRide(SessionExport(m_services.share, m_services.keepFolder), std::move(session));
}

QCoro::Task<> keepUnsavedRide(std::shared_ptr<RideStore> store, RecordedSession session, QString who)
{
    // The window is closing: whatever the store's trouble, the ride must not vanish with it.
    try {
        QCoro::Task<QString> kept = store->keepFit(std::move(session));
        const QString path = co_await std::move(kept);
        logLine(QStringLiteral("%1: kept the unsaved ride as %2").arg(who, path));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("%1: keeping the unsaved ride failed: %2").arg(who, describe(e)));
    }
}

QCoro::Task<> saveThenSync(std::shared_ptr<RideStore> store, RecordedSession session)
{
    // Made outside the co_await: GCC 12 may destroy temporaries of an awaited expression twice.
    QCoro::Task<> saved = store->save(std::move(session));
    co_await std::move(saved);
    store->sync();
}

QCoro::Task<std::unique_ptr<InRideMedals>> loadInRideMedals(std::shared_ptr<RideStore> store, int ftp, QString rideName,
                                                            const Clock& clock, Scheduler& scheduler)
{
    QList<SessionSummary> history;
    QList<MedalGrant> granted;
    try {
        QCoro::Task<QList<SessionSummary>> loadHistory = store->history();
        history = co_await std::move(loadHistory);
        QCoro::Task<QList<MedalGrant>> loadGranted = store->granted();
        granted = co_await std::move(loadGranted);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Ride: no in-ride medals, the rider's record did not load: %1").arg(describe(e)));
        co_return std::unique_ptr<InRideMedals>{};
    }
    // The store's medal side holds the app's repository and sync, never the page: tiers earned at the very end are
    // still stored after the page has gone.
    co_return std::make_unique<InRideMedals>(
        InRideMedals::Options{
            .granted = std::move(granted),
            .ftp = ftp,
            .history = std::move(history),
            .onUnlocked = rideMedalUnlockHandler(store->medals()),
            .workoutName = std::move(rideName),
        },
        clock, scheduler);
}

} // namespace kestrovel
