#pragma once

#include "core/clock.h"
#include "data/watched_result.h"
#include "domain/medal_grant.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace kestrovel {

class AppDatabase;

struct UnlockOptions {
    // The server already knows the tier.
    bool synced = false;
};

// The tiers not yet confirmed by the server, as one push read them: what it sends, and the rows they came from
// (same order), so that only those are marked once the server has them.
struct PendingMedals {
    QList<MedalGrant> grants;
    QStringList rowIds;

    bool isEmpty() const { return grants.isEmpty(); }
};

// The store of earned medal tiers: one `medal_unlocks` row per profile, medal and tier. Storing is idempotent and
// the earliest unlock time wins. Holds no tier in memory. Failures reach the caller unchanged.
//
// UI thread. Does not own the database or the clock; both outlive it.
class MedalRepository {
public:
    MedalRepository(AppDatabase& database, const Clock& clock);

    // The profile's tiers by medal id, then rising tier.
    QCoro::Task<QList<MedalGrant>> allFor(QString profileId);
    // allFor() when first listened to, and again after every write to `medal_unlocks`.
    std::unique_ptr<Watched<QList<MedalGrant>>> watchAll(QString profileId);
    // Every tier of every profile (retired ones included) that the server has not confirmed.
    QCoro::Task<PendingMedals> pending();
    // Marks as confirmed exactly the rows that `sent` was read from, as they were read: a tier stored since, or
    // whose unlock time moved since, stays pending for the next push.
    QCoro::Task<> markAllSynced(PendingMedals sent);
    // Stores the tier for the profile, or reconciles it with the stored one: the earlier unlock time wins, and a
    // tier the server confirms is marked so. The read and the write are one job, so overlapping unlocks of the
    // same tier never clash on the unique key.
    QCoro::Task<> unlock(MedalGrant grant, QString profileId, UnlockOptions options = {});

private:
    AppDatabase& m_database;
    const Clock& m_clock;
};

} // namespace kestrovel
