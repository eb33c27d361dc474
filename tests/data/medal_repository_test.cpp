/*
 * Runs the medal store on the real database worker and checks how tiers are stored, confirmed,
 * listed and watched. Tiers go in through unlock and are read back both through the repository and
 * with plain SQL, so the stored row is checked apart from what the repository reports. A row is
 * pending while its synced_at is NULL; markAllSynced takes the list that pending returned and
 * stamps those rows. Expected times come from the fixture's clock, which the tests set or advance
 * before the write they want to recognise.
 */
#include "data/medal_repository.h"
#include "repository_fixture.h"

#include <QSignalSpy>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// A whole second, so a time 900 ms later still falls in the same stored second.
const WallTime kT0 = fromUnixSeconds(1'714'557'600);

MedalGrant grant(const char* medalId, int tier, WallTime at = kT0)
{
    return {.medalId = QString::fromLatin1(medalId), .tier = tier, .unlockedAt = at};
}

// Sorted so that the tests don't depend on the order pending() returns. The order is that of text:
// "streak:10" would come before "streak:2".
QStringList keysOf(const QList<MedalGrant>& grants)
{
    QStringList keys;
    for (const MedalGrant& g : grants)
        keys.append(g.key());
    keys.sort();
    return keys;
}

class MedalRepositoryTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        // A tier needs an existing profile: without these rows unlock fails on the foreign key, as
        // it does for "ghost" below.
        for (const char* id : {"p1", "p2"})
            await(
                db.insert(ProfilesCompanion::forInsert(QString::fromLatin1(id), kT0, kT0, QStringLiteral("Ana"), 250)));
    }

    // Returns only once the write has ended, and rethrows its failure, so the next line can rely
    // on the row.
    void unlock(const MedalGrant& g, UnlockOptions options = {}, const QString& profileId = QStringLiteral("p1"))
    {
        await(medals.unlock(g, profileId, options));
    }
    // unlocked_at and synced_at of the one stored row of that tier.
    std::pair<qint64, std::optional<qint64>> stored(const char* medalId, int tier)
    {
        const auto found = rows(QStringLiteral("SELECT unlocked_at, synced_at FROM medal_unlocks WHERE profile_id = "
                                               "'p1' AND medal_id = ? AND tier = ?"),
                                {QString::fromLatin1(medalId), qint64(tier)});
        // A missing row and a duplicate both end the test here; taking the first row alone would
        // hide a duplicate.
        if (found.size() != 1)
            throw std::runtime_error("expected one row");
        const SqlRow& row = found.front();
        return {std::get<qint64>(row.at(0)),
                isSqlNull(row.at(1)) ? std::nullopt : std::optional<qint64>(std::get<qint64>(row.at(1)))};
    }
    // SQLite counts rows changed since the connection opened, even by an UPDATE that sets the same
    // values, so an unchanged total proves that nothing was written.
    qint64 changesSeen() { return integer(QStringLiteral("SELECT total_changes()")); }

    MedalRepository medals{db, clock};
};

TEST_F(MedalRepositoryTest, UnlockStoresATierOnceAndTheEarliestTimeWins)
{
    const qint64 t0 = toUnixSeconds(kT0);
    unlock(grant("streak", 2));
    EXPECT_EQ(stored("streak", 2), std::pair(t0, std::optional<qint64>()));
    EXPECT_EQ(keysOf(await(medals.pending()).grants), QStringList({"streak:2"}));
    // The grant carries no id, so the repository makes one, as long as a UUID with hyphens.
    EXPECT_EQ(integer(QStringLiteral("SELECT length(id) FROM medal_unlocks")), 36);

    const qint64 before = changesSeen();
    unlock(grant("streak", 2, kT0 + 1h));
    unlock(grant("streak", 2, kT0 + 900ms)); // the same second as stored
    EXPECT_EQ(changesSeen(), before) << "a later or equal time writes nothing";
    EXPECT_EQ(stored("streak", 2), std::pair(t0, std::optional<qint64>()));

    unlock(grant("streak", 2, kT0 - 1h));
    EXPECT_EQ(stored("streak", 2), std::pair(t0 - 3600, std::optional<qint64>())) << "an earlier time moves it";
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM medal_unlocks")), 1);
}

TEST_F(MedalRepositoryTest, ServerConfirmationsMarkTiersSynced)
{
    const qint64 t0 = toUnixSeconds(kT0);
    struct Case {
        const char* label;
        std::function<void()> before; // what the store held
        MedalGrant incoming;
        bool synced;
        std::pair<qint64, std::optional<qint64>> after; // unlocked_at, synced_at (relative to now below)
    };
    // Set before now is read, so a confirmation made at this time is stamped kT0 + 24h.
    clock.setWall(kT0 + 24h);
    const qint64 now = nowSeconds();
    const Case cases[] = {
        {"a tier not stored yet arrives already synced", [] {}, grant("hours", 1), true, {t0, now}},
        {"a local tier with an earlier time keeps it and gets synced",
         [this] { unlock(grant("hours", 1, kT0 - 2h)); },
         grant("hours", 1),
         true,
         {t0 - 7200, now}},
        {"an earlier time on a synced tier moves it and it stays synced",
         [this] { unlock(grant("hours", 1), {.synced = true}); },
         grant("hours", 1, kT0 - 1h),
         false,
         {t0 - 3600, now}},
        {"a synced tier confirmed again writes nothing",
         [this] {
             // The first confirmation is stamped t0 + 3600. The clock then goes back to 24h, so a
             // second stamp would show as t0 + 86400.
             clock.setWall(kT0 + 1h);
             unlock(grant("hours", 1), {.synced = true});
             clock.setWall(kT0 + 24h);
         },
         grant("hours", 1, kT0 + 5h),
         true,
         {t0, t0 + 3600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one database, and a row left by the previous case would be merged with
        // this one.
        await(db.execute({QStringLiteral("DELETE FROM medal_unlocks")}));
        c.before();
        unlock(c.incoming, {.synced = c.synced});
        EXPECT_EQ(stored("hours", 1), c.after);
        // Holds for the third case too: its incoming grant is unconfirmed, but the row was synced
        // before and stays so.
        EXPECT_TRUE(await(medals.pending()).isEmpty());
    }
}

TEST_F(MedalRepositoryTest, OverlappingUnlocksOfOneTierNeverClash)
{
    std::vector<std::unique_ptr<Pending<void>>> unlocks;
    // All eight are started before any is awaited. Their times fall from kT0 + 8min to kT0 + 1min,
    // so the last one started has to win.
    for (int i = 0; i < 8; ++i)
        unlocks.push_back(std::make_unique<Pending<void>>(
            medals.unlock(grant("distance", 3, kT0 + std::chrono::minutes{8 - i}), QStringLiteral("p1"))));
    for (auto& u : unlocks)
        EXPECT_NO_THROW(u->get());
    EXPECT_EQ(stored("distance", 3).first, toUnixSeconds(kT0 + 1min));
}

TEST_F(MedalRepositoryTest, MarkAllSyncedMarksExactlyWhatThePushRead)
{
    unlock(grant("distance", 1));
    unlock(grant("sessions", 1));
    unlock(grant("streak", 1), {}, QStringLiteral("p2"));
    // Retired after its tier was stored, to show that pending() doesn't filter by the state of the
    // profile.
    await(db.execute({QStringLiteral("UPDATE profiles SET deleted_at = 1 WHERE id = 'p2'")}));
    unlock(grant("hours", 1), {.synced = true});

    const PendingMedals read = await(medals.pending());
    EXPECT_EQ(keysOf(read.grants), QStringList({"distance:1", "sessions:1", "streak:1"}))
        << "every profile's unconfirmed tiers, retired ones included";
    ASSERT_EQ(read.rowIds.size(), read.grants.size());

    // While the push is in flight: a tier earned in the ride, and an earlier time for one that was read.
    unlock(grant("epic-tss", 1));
    // This row is in the list already read, but its time no longer matches what was read, so
    // markAllSynced must leave it pending.
    unlock(grant("sessions", 1, kT0 - 1h));
    clock.advance(2min);
    await(medals.markAllSynced(read));

    EXPECT_EQ(keysOf(await(medals.pending()).grants), QStringList({"epic-tss:1", "sessions:1"}));
    EXPECT_EQ(stored("distance", 1).second, nowSeconds());
    EXPECT_EQ(integer(QStringLiteral("SELECT synced_at FROM medal_unlocks WHERE profile_id = 'p2'")), nowSeconds());
    EXPECT_EQ(stored("sessions", 1), std::pair(toUnixSeconds(kT0 - 1h), std::optional<qint64>()))
        << "the push sent the later time: the earlier one goes with the next push";

    // A fresh list holds the earlier time of sessions:1 and the new epic-tss:1, so this round
    // confirms both.
    await(medals.markAllSynced(await(medals.pending())));
    EXPECT_TRUE(await(medals.pending()).isEmpty());
    // An empty list is valid input and must not throw.
    await(medals.markAllSynced({}));
}

TEST_F(MedalRepositoryTest, AllForListsAProfilesTiersByMedalThenTier)
{
    EXPECT_TRUE(await(medals.allFor(QStringLiteral("p1"))).isEmpty());
    // Stored out of order on purpose. Tier 10 after tier 2 shows that tiers sort as numbers; as
    // text, "10" would come first.
    for (const MedalGrant& g :
         {grant("streak", 3), grant("distance", 2), grant("streak", 1), grant("distance", 10), grant("streak", 2)})
        unlock(g);
    unlock(grant("hours", 1), {}, QStringLiteral("p2"));
    const QList<MedalGrant> tiers = await(medals.allFor(QStringLiteral("p1")));
    QStringList order;
    for (const MedalGrant& g : tiers)
        order.append(g.key());
    EXPECT_EQ(order, QStringList({"distance:2", "distance:10", "streak:1", "streak:2", "streak:3"}));
    EXPECT_EQ(tiers.front(), grant("distance", 2));

    EXPECT_TRUE(failureOf<DatabaseException>(medals.unlock(grant("streak", 1), QStringLiteral("ghost")))
                    .contains(QLatin1String("FOREIGN KEY")));
}

TEST_F(MedalRepositoryTest, WatchAllFollowsWritesToTiers)
{
    auto watch = medals.watchAll(QStringLiteral("p1"));
    QSignalSpy spy(watch.get(), &WatchedResult::changed);
    // The first signal brings the initial result, here an empty list, before any write.
    ASSERT_TRUE(waitForCount(spy, 1));
    EXPECT_TRUE(watch->latest()->isEmpty());
    unlock(grant("streak", 1));
    ASSERT_TRUE(waitForCount(spy, 2));
    EXPECT_EQ(*watch->latest(), QList<MedalGrant>({grant("streak", 1)}));
    // If this raised a signal, the wait for the third could end before tier 2 was in the list.
    unlock(grant("streak", 1, kT0 + 1h)); // writes nothing
    unlock(grant("streak", 2));
    ASSERT_TRUE(waitForCount(spy, 3));
    drain();
    // waitForCount is content with three or more, so the exact number is checked separately.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(watch->latest()->size(), 2);
}

} // namespace
