#pragma once

#include "domain/medal_grant.h"
#include "domain/recorded_session.h"
#include "domain/session_summary.h"
#include "ride/ride_medal_store.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>

namespace kestrovel {

class Clock;
class InRideMedals;
class MedalRepository;
class Scheduler;
class MedalSync;
class SessionRepository;
class ShareService;
class SyncService;

// Where a ride's data goes, for both ride kinds: the app's repositories and syncs in the app, a fake in tests.
// Held through a shared pointer, because the exit's last resort and a save under way run on after the ride's page
// has gone. UI thread.
class RideStore {
public:
    virtual ~RideStore() = default;

    // Stores the finished ride for the rider; throws when the store refuses it.
    virtual QCoro::Task<> save(RecordedSession session) = 0;
    // Starts the upload after a save; not awaited, it keeps its failures to itself.
    virtual void sync() = 0;
    // The rider's saved rides and earned tiers, loaded once for the in-ride medals.
    virtual QCoro::Task<QList<SessionSummary>> history() = 0;
    virtual QCoro::Task<QList<MedalGrant>> granted() = 0;
    // Where the tiers earned during the ride go.
    virtual RideMedalStore medals() = 0;
    // Offers the ride's FIT file to the share sheet.
    virtual QCoro::Task<> exportFit(RecordedSession session) = 0;
    // Writes the ride's FIT file into the app's data folder under a name of its own and notes it for the next start;
    // gives its path. The last resort when the save on exit failed.
    virtual QCoro::Task<QString> keepFit(RecordedSession session) = 0;
};

// The app's store for one rider: the rides and tiers in the app's repositories, the uploads through its syncs, the
// files through the share service. The services belong to the app root and outlive every ride.
class AppRideStore final : public RideStore {
public:
    struct Services {
        SessionRepository& sessions;
        SyncService& sync;
        MedalRepository& medals;
        MedalSync& medalSync;
        ShareService& share;
        // Where an exported file is written before the share sheet takes it.
        QString exportFolder;
        // The app's data folder: where a ride whose save failed at exit is kept and noted.
        QString keepFolder;
    };

    // The in-ride medals reckon over every saved ride of the rider.
    static constexpr qint64 kWholeHistory = 100'000;

    AppRideStore(Services services, QString profileId);

    QCoro::Task<> save(RecordedSession session) override;
    void sync() override;
    QCoro::Task<QList<SessionSummary>> history() override;
    QCoro::Task<QList<MedalGrant>> granted() override;
    RideMedalStore medals() override;
    QCoro::Task<> exportFit(RecordedSession session) override;
    QCoro::Task<QString> keepFit(RecordedSession session) override;

private:
    Services m_services;
    QString m_profileId;
};

// The exit's last resort, the same for both ride kinds: the ride's FIT file kept through the store, its path logged.
// Never throws; `who` names the ride in the log.
QCoro::Task<> keepUnsavedRide(std::shared_ptr<RideStore> store, RecordedSession session, QString who);

// Stores the ride, then starts the upload. Throws what the store throws.
QCoro::Task<> saveThenSync(std::shared_ptr<RideStore> store, RecordedSession session);

// The in-ride medals of one ride, for both ride kinds: the rider's rides and tiers loaded once through the store, the
// tiers earned going back to it. Null when the rider's record did not load (logged): the ride goes on without them.
// The clock and scheduler must outlive the medals; the caller checks that its ride still exists before using them.
QCoro::Task<std::unique_ptr<InRideMedals>> loadInRideMedals(std::shared_ptr<RideStore> store, int ftp, QString rideName,
                                                            const Clock& clock, Scheduler& scheduler);

} // namespace kestrovel
