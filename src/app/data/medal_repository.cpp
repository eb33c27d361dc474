/*
 * Reads and writes earned medal tiers through the database worker. Reads turn rows into grants,
 * and a pending read also keeps the row ids, so that the later confirmation can find the same rows
 * again. Both writes run as one transaction job each, with the clock time and any new id taken
 * before the job is queued. A tier thus goes from stored to pending to confirmed, and the
 * confirming update matches on the sent unlock time as well as the id.
 */
#include "data/medal_repository.h"

#include "core/uuid.h"
#include "data/app_database.h"

#include <algorithm>
#include <limits>

namespace kestrovel {

namespace {

SqlStatement tiersOf(const QString& profileId)
{
    return {QStringLiteral("SELECT * FROM medal_unlocks WHERE profile_id = ? ORDER BY medal_id ASC, tier ASC"),
            {profileId}};
}

SqlStatement unconfirmedTiers()
{
    return {QStringLiteral("SELECT * FROM medal_unlocks WHERE synced_at IS NULL")};
}

SqlStatement storedTier(const QString& profileId, const QString& medalId, qint64 tier)
{
    return {QStringLiteral("SELECT * FROM medal_unlocks WHERE profile_id = ? AND medal_id = ? AND tier = ?"),
            {profileId, medalId, tier}};
}

SqlWhere byId(const QString& id)
{
    return {QStringLiteral("id = ?"), {id}};
}

// Only the row as the push read it: still unconfirmed and with the time that was sent.
SqlWhere sentRow(const QString& id, WallTime unlockedAt)
{
    // Example: a push reads a tier with unlock time 200 and an unlock then moves it to 150. The
    // confirmation looks for 200, matches no row, and the tier stays pending with its new time.
    return {QStringLiteral("id = ? AND unlocked_at = ? AND synced_at IS NULL"), {id, toUnixSeconds(unlockedAt)}};
}

// The stored tier is 64 bits wide and the grant's is an `int`, so a value out of range is pinned
// to the nearest limit instead of wrapping.
MedalGrant toGrant(const MedalUnlock& row)
{
    return {.medalId = row.medalId,
            .tier = int(std::clamp<qint64>(row.tier, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
            .unlockedAt = row.unlockedAt};
}

MedalGrant grantFromRow(const SqlRow& row)
{
    return toGrant(medalUnlockFromRow(row));
}

QList<MedalGrant> grantsOf(const QList<SqlRow>& rows)
{
    return readRows(rows, &grantFromRow);
}

// Fills both lists in the same pass, which keeps index i of each on the same row; markSentIn()
// pairs them by that index.
PendingMedals pendingOf(const QList<MedalUnlock>& rows)
{
    PendingMedals pending;
    pending.grants.reserve(rows.size());
    pending.rowIds.reserve(rows.size());
    for (const MedalUnlock& row : rows) {
        pending.grants.append(toGrant(row));
        pending.rowIds.append(row.id);
    }
    return pending;
}

struct Unlock {
    MedalGrant grant;
    QString profileId;
    bool synced = false;
    QString newId;
    WallTime now;
};

// Runs on the database worker as one job.
void unlockIn(SqlTransaction& tx, const Unlock& u)
{
    // Compared as stored, in whole seconds, so the same grant unlocked twice writes once.
    const WallTime unlockedAt = fromUnixSeconds(toUnixSeconds(u.grant.unlockedAt));
    const QList<MedalUnlock> rows = tx.select(storedTier(u.profileId, u.grant.medalId, u.grant.tier),
                                              &medalUnlockFromRow);
    if (rows.isEmpty()) {
        MedalUnlocksCompanion row = MedalUnlocksCompanion::forInsert(u.newId, u.profileId, u.grant.medalId,
                                                                     u.grant.tier, unlockedAt);
        if (u.synced)
            row.syncedAt = u.now;
        tx.insert(row);
        return;
    }
    const MedalUnlock& stored = rows.front();
    const WallTime kept = std::min(unlockedAt, stored.unlockedAt);
    const bool confirms = u.synced && !stored.syncedAt;
    // Nothing to change, so nothing is written and watchers of the table are not woken. With 100
    // stored, an unconfirmed unlock at 150 ends here; one at 80 goes on and moves the time back,
    // and a confirmed one at 150 goes on only if the row was still unconfirmed.
    if (kept == stored.unlockedAt && !confirms)
        return;
    MedalUnlocksCompanion change{.unlockedAt = kept};
    if (u.synced || stored.syncedAt)
        change.syncedAt = u.now;
    tx.update(change, byId(stored.id));
}

void markSentIn(SqlTransaction& tx, const PendingMedals& sent, WallTime now)
{
    Q_ASSERT(sent.grants.size() == sent.rowIds.size());
    const qsizetype count = std::min(sent.grants.size(), sent.rowIds.size());
    // Each row has its own condition, so one that changed since the push is passed over without
    // holding back the others.
    for (qsizetype i = 0; i < count; ++i)
        tx.update(MedalUnlocksCompanion{.syncedAt = now}, sentRow(sent.rowIds[i], sent.grants[i].unlockedAt));
}

} // namespace

MedalRepository::MedalRepository(AppDatabase& database, const Clock& clock) : m_database(database), m_clock(clock) { }

QCoro::Task<QList<MedalGrant>> MedalRepository::allFor(QString profileId)
{
    return m_database.select(tiersOf(profileId), &grantFromRow);
}

std::unique_ptr<Watched<QList<MedalGrant>>> MedalRepository::watchAll(QString profileId)
{
    return std::make_unique<Watched<QList<MedalGrant>>>(m_database.watch(tiersOf(profileId)), &grantsOf);
}

QCoro::Task<PendingMedals> MedalRepository::pending()
{
    // Reads whole rows, not grants, because a grant does not carry the row id that markAllSynced()
    // needs.
    co_return pendingOf(co_await m_database.select(unconfirmedTiers(), &medalUnlockFromRow));
}

QCoro::Task<> MedalRepository::markAllSynced(PendingMedals sent)
{
    if (sent.isEmpty())
        co_return;
    auto action = [sent, now = m_clock.now()](SqlTransaction& tx) { markSentIn(tx, sent, now); };
    co_await m_database.transaction(std::move(action));
}

QCoro::Task<> MedalRepository::unlock(MedalGrant grant, QString profileId, UnlockOptions options)
{
    // The id is made for every call but used only when the tier has no row yet; an existing row
    // keeps its own id.
    auto action = [u = Unlock{.grant = std::move(grant),
                              .profileId = std::move(profileId),
                              .synced = options.synced,
                              .newId = newUuidV4(),
                              .now = m_clock.now()}](SqlTransaction& tx) { unlockIn(tx, u); };
    co_await m_database.transaction(std::move(action));
}

} // namespace kestrovel
