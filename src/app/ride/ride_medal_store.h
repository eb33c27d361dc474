#pragma once

#include "domain/medal_grant.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrovel {

class MedalRepository;
class MedalSync;

// Where the tiers earned during a ride go: each is stored, then all are pushed to the service.
struct RideMedalStore {
    std::function<QCoro::Task<>(MedalGrant)> unlock;
    std::function<QCoro::Task<>()> push;
};

// Stores `grants` one after the other, each awaited, then pushes them. Fire-and-forget: it catches everything. A
// tier that fails to store is logged and the rest are still stored and pushed, so one bad write never loses the
// other tiers of the ride.
QCoro::Task<> storeRideGrants(QList<MedalGrant> grants, RideMedalStore store);

// The store of both ride pages: the rider's profile in `medals`, then a push through `sync`. Both belong to the app
// root and outlive every ride.
RideMedalStore rideMedalStore(MedalRepository& medals, MedalSync& sync, QString profileId);

// What both ride pages hand to InRideMedals as its onUnlocked.
std::function<void(const QList<MedalGrant>&)> rideMedalUnlockHandler(RideMedalStore store);

} // namespace kestrovel
