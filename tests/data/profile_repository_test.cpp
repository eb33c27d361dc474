/*
 * Runs the profile store on the real database worker and checks how it settles on one active
 * profile. create edits a live profile when it finds one and inserts only when there is none,
 * while mergeProfiles keeps one live profile, moves the rides of the others to it and retires them
 * by setting deleted_at. Starting states that these calls would not leave behind are inserted
 * straight through db. Results are checked through active() or watchActive() and against the raw
 * rows, with the fixture's clock moved first so that a fresh stamp stands out.
 */
#include "data/profile_repository.h"
#include "repository_fixture.h"

#include <QSignalSpy>

#include <functional>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

class ProfileRepositoryTest : public RepositoryTest {
protected:
    // A profile row written as older versions of the app left them.
    void addProfile(const QString& id, qint64 createdAt, bool active, std::optional<qint64> deletedAt = std::nullopt)
    {
        // Both times are createdAt: it decides which profile is the oldest, and an updated_at
        // still equal to it shows that the row was not written since.
        ProfilesCompanion row = ProfilesCompanion::forInsert(id, fromUnixSeconds(createdAt), fromUnixSeconds(createdAt),
                                                             QStringLiteral("Rider ") + id, 200);
        row.isActive = active;
        if (deletedAt)
            row.deletedAt = fromUnixSeconds(*deletedAt);
        // Goes past the repository, which makes states such as several live profiles, or a retired
        // one still flagged active, possible.
        await(db.insert(row));
    }
    void addRide(const QString& id, const QString& profileId, bool deleted = false, bool synced = false)
    {
        // Small fixed times, far from the clock's, so a time written by a merge can be told from
        // the original.
        SessionsCompanion row = SessionsCompanion::forInsert(id, fromUnixSeconds(10), fromUnixSeconds(10), profileId,
                                                             fromUnixSeconds(5), 60);
        if (deleted)
            row.deletedAt = fromUnixSeconds(20);
        if (synced)
            row.syncedAt = fromUnixSeconds(30);
        await(db.insert(row));
    }
    std::optional<CyclistProfile> active() { return await(profiles.active()); }
    // Live means not retired; the active flag plays no part.
    qint64 liveCount() { return integer(QStringLiteral("SELECT count(*) FROM profiles WHERE deleted_at IS NULL")); }

    ProfileRepository profiles{db, clock};
};

TEST_F(ProfileRepositoryTest, TheFirstCreateInsertsOneActiveProfile)
{
    EXPECT_EQ(active(), std::nullopt);
    // Moves the clock by a part of a second too; stored times are compared in whole seconds
    // through nowSeconds().
    clock.advance(1500ms);
    const CyclistProfile created = await(profiles.create(
        {.name = QStringLiteral("Ana"), .ftpWatts = 230, .weightKg = 58.5, .birthDate = fromUnixSeconds(600'000'000)}));
    EXPECT_EQ(created.id.size(), 36);
    EXPECT_EQ(created.name, QStringLiteral("Ana"));
    EXPECT_EQ(created.ftpWatts, 230);
    EXPECT_EQ(created.weightKg, 58.5);
    EXPECT_EQ(created.kitColor, std::nullopt);
    EXPECT_TRUE(created.isActive);
    EXPECT_FALSE(created.focusMode);
    EXPECT_EQ(created.updatedAt, std::nullopt) << "a new profile is returned without an update time";

    // The returned profile and the stored one may differ in the update time alone, so the whole
    // values are compared after setting it.
    CyclistProfile stored = created;
    stored.updatedAt = fromUnixSeconds(nowSeconds());
    EXPECT_EQ(active(), stored);
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM profiles")), 1);
    EXPECT_EQ(integer(QStringLiteral("SELECT created_at FROM profiles")), nowSeconds());
}

TEST_F(ProfileRepositoryTest, CreateWithAnActiveProfileEditsIt)
{
    const CyclistProfile first
        = await(profiles.create({.name = QStringLiteral("Ana"), .ftpWatts = 230, .weightKg = 58.5}));
    CyclistProfile styled = first;
    // The create calls here pass neither of these, so the edit below must leave them as they are.
    styled.kitColor = 0xFFE63946u;
    styled.focusMode = true;
    await(profiles.update(styled));

    clock.advance(60s);
    // No weight is given: create keeps the stored one, whereas update with an absent weight clears
    // it.
    const CyclistProfile edited = await(profiles.create({.name = QStringLiteral("Ana B"), .ftpWatts = 250}));
    EXPECT_EQ(edited.id, first.id);
    EXPECT_EQ(edited.name, QStringLiteral("Ana B"));
    EXPECT_EQ(edited.ftpWatts, 250);
    EXPECT_EQ(edited.weightKg, 58.5) << "an absent weight keeps the stored one";
    EXPECT_EQ(edited.kitColor, 0xFFE63946u);
    EXPECT_TRUE(edited.focusMode);
    EXPECT_TRUE(edited.isActive);
    // Unlike a first insert, an edit returns the update time as well, so the two are equal without
    // any adjustment.
    EXPECT_EQ(active(), edited);
    EXPECT_EQ(edited.updatedAt, fromUnixSeconds(nowSeconds()));
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM profiles")), 1);
}

TEST_F(ProfileRepositoryTest, ALiveProfileThatIsNotActiveIsMadeActive)
{
    struct Case {
        const char* label;
        std::function<void()> step;
    };
    const Case cases[] = {
        {"by create", [this] { await(profiles.create({.name = QStringLiteral("Eva"), .ftpWatts = 210})); }},
        {"by mergeProfiles", [this] { EXPECT_EQ(await(profiles.mergeProfiles()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Gives both ways the same starting rows; otherwise the second would find the profile the
        // first had activated.
        await(db.execute({QStringLiteral("DELETE FROM profiles")}));
        // Older than "old" and still flagged active, so a choice that ignored deleted_at would
        // pick this one.
        addProfile(QStringLiteral("retired"), 50, true, 60);
        addProfile(QStringLiteral("old"), 100, false);
        ASSERT_EQ(active(), std::nullopt) << "a retired row that is still flagged never counts";
        clock.advance(10s);
        c.step();
        const auto now = active();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->id, QStringLiteral("old"));
        EXPECT_TRUE(now->isActive);
        // Neither way adds a profile or retires the one it activates.
        EXPECT_EQ(liveCount(), 1);
    }
}

TEST_F(ProfileRepositoryTest, CreateWithSeveralLiveProfilesAndNoneActiveEditsTheOldest)
{
    // Inserted first but created later (300 against 100), so picking by insertion order would give
    // the wrong profile.
    addProfile(QStringLiteral("young"), 300, false);
    addProfile(QStringLiteral("old"), 100, false);
    const CyclistProfile edited = await(profiles.create({.name = QStringLiteral("Eva"), .ftpWatts = 210}));
    EXPECT_EQ(edited.id, QStringLiteral("old"));
    EXPECT_EQ(active()->name, QStringLiteral("Eva"));
    // create activates the one it edits and leaves the other inactive; bringing several together
    // is left to mergeProfiles.
    EXPECT_EQ(integer(QStringLiteral("SELECT is_active FROM profiles WHERE id = 'young'")), 0);
}

TEST_F(ProfileRepositoryTest, OverlappingCreatesLeaveOneProfile)
{
    // Both are started before either is awaited. The second must see the row of the first and edit
    // it, or two profiles would be inserted.
    Pending<CyclistProfile> a(profiles.create({.name = QStringLiteral("A"), .ftpWatts = 200}));
    Pending<CyclistProfile> b(profiles.create({.name = QStringLiteral("B"), .ftpWatts = 220}));
    EXPECT_EQ(a.get().id, b.get().id);
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM profiles")), 1);
    // B was started second, so its edit is the one that remains.
    EXPECT_EQ(active()->name, QStringLiteral("B"));
}

TEST_F(ProfileRepositoryTest, UpdateWritesEveryEditableFieldAndNothingElse)
{
    const CyclistProfile created
        = await(profiles.create({.name = QStringLiteral("Ana"), .ftpWatts = 230, .weightKg = 58.5}));
    const qint64 createdAt = integer(QStringLiteral("SELECT created_at FROM profiles"));
    clock.advance(90s);
    CyclistProfile changed = created;
    changed.weightKg.reset();
    changed.kitColor = 0xFF112233u;
    changed.isActive = false; // never written
    await(profiles.update(changed));

    // Read as a raw row because created_at and a NULL weight have to be seen as stored.
    const SqlRow row
        = rows(QStringLiteral("SELECT weight_kg, color_ropa, is_active, created_at, updated_at FROM profiles")).front();
    EXPECT_TRUE(isSqlNull(row.at(0))) << "an absent weight writes NULL";
    // Stored as the positive number 4279312947, not as the negative 32-bit value with the same
    // bits.
    EXPECT_EQ(std::get<qint64>(row.at(1)), qint64(0xFF112233u));
    EXPECT_EQ(std::get<qint64>(row.at(2)), 1);
    EXPECT_EQ(std::get<qint64>(row.at(3)), createdAt);
    EXPECT_EQ(std::get<qint64>(row.at(4)), nowSeconds());

    // One character over the limit of 60. The update is refused as a whole, so the stored name
    // stays.
    changed.name = QString(61, u'x');
    EXPECT_EQ(failureOf<InvalidDataException>(profiles.update(changed)),
              QStringLiteral("Invalid data for profiles:\nname: Must at most be 60 characters long."));
    EXPECT_EQ(active()->name, QStringLiteral("Ana"));
    // A profile is active, so this create would be an edit; the length rule holds on that path
    // too.
    EXPECT_EQ(failureOf<InvalidDataException>(profiles.create({.name = QString(), .ftpWatts = 200})),
              QStringLiteral("Invalid data for profiles:\nname: Must at least be 1 characters long."));
}

TEST_F(ProfileRepositoryTest, AKitColourWrittenSignedReadsBackAsTheSameArgb)
{
    addProfile(QStringLiteral("p1"), 100, true);
    // The cast turns 0xFF112233 into -15654349. Reading has to keep the low 32 bits to get the
    // same colour back.
    await(db.execute({QStringLiteral("UPDATE profiles SET color_ropa = ?"), {qint64(qint32(0xFF112233u))}}));
    EXPECT_EQ(active()->kitColor, 0xFF112233u);
}

TEST_F(ProfileRepositoryTest, MergeProfilesKeepsTheActiveProfileAndRetiresTheOthers)
{
    // "first" is older than "second", so this shows that the active flag outweighs age when
    // choosing which profile to keep.
    addProfile(QStringLiteral("first"), 100, false);
    addProfile(QStringLiteral("second"), 200, true);
    addProfile(QStringLiteral("third"), 300, false);
    addProfile(QStringLiteral("gone"), 50, false, 70);
    // One ride for each state: synced, deleted, plain, and one whose profile was retired before
    // the merge.
    addRide(QStringLiteral("r1"), QStringLiteral("first"), false, true);
    addRide(QStringLiteral("r2"), QStringLiteral("first"), true);
    addRide(QStringLiteral("r3"), QStringLiteral("third"));
    addRide(QStringLiteral("r4"), QStringLiteral("gone"));
    await(db.insert(MedalUnlocksCompanion::forInsert(QStringLiteral("m1"), QStringLiteral("third"),
                                                     QStringLiteral("streak"), 1, fromUnixSeconds(40))));
    clock.advance(5min);

    // Counts the profiles retired now, "first" and "third"; the three moved rides and the long
    // retired "gone" don't add to it.
    EXPECT_EQ(await(profiles.mergeProfiles()), 2);
    EXPECT_EQ(active()->id, QStringLiteral("second"));
    EXPECT_EQ(liveCount(), 1);
    const auto profileRows = rows(QStringLiteral("SELECT id, is_active, deleted_at, updated_at FROM profiles "
                                                 "WHERE id IN ('first', 'third') ORDER BY id"));
    for (const SqlRow& row : profileRows) {
        EXPECT_EQ(std::get<qint64>(row.at(1)), 0);
        EXPECT_EQ(std::get<qint64>(row.at(2)), nowSeconds());
        EXPECT_EQ(std::get<qint64>(row.at(3)), nowSeconds());
    }
    const auto rideRows
        = rows(QStringLiteral("SELECT id, profile_id, updated_at, synced_at FROM sessions ORDER BY id"));
    ASSERT_EQ(rideRows.size(), 4);
    // Ordered by id, so these are r1, r2 and r3, and index 3 is r4.
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::get<QString>(rideRows[i].at(1)), QStringLiteral("second")) << "deleted rides move too";
        EXPECT_EQ(std::get<qint64>(rideRows[i].at(2)), nowSeconds());
    }
    // updated_at changes with the move but synced_at keeps its 30, so the two are written
    // independently.
    EXPECT_EQ(std::get<qint64>(rideRows[0].at(3)), 30) << "a moved ride is not uploaded again";
    EXPECT_EQ(std::get<QString>(rideRows[3].at(1)), QStringLiteral("gone"))
        << "an already retired profile keeps its rides";
    // Medal tiers are not moved with the rides; they stay with the retired profile.
    EXPECT_EQ(std::get<QString>(value(QStringLiteral("SELECT profile_id FROM medal_unlocks"))),
              QStringLiteral("third"));

    // Taken before the clock moves on, so any later write to a profile would raise the maximum
    // above it.
    const qint64 stamp = nowSeconds();
    clock.advance(1h);
    EXPECT_EQ(await(profiles.mergeProfiles()), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT max(updated_at) FROM profiles")), stamp) << "a second run writes nothing";
}

TEST_F(ProfileRepositoryTest, MergeProfilesWithoutAnActiveProfileKeepsAndActivatesTheOldest)
{
    addProfile(QStringLiteral("young"), 300, false);
    addProfile(QStringLiteral("old"), 100, false);
    // Only "young" is retired. Activating the kept profile isn't counted, which is why a lone
    // inactive profile gives 0.
    EXPECT_EQ(await(profiles.mergeProfiles()), 1);
    EXPECT_EQ(active()->id, QStringLiteral("old"));
    EXPECT_EQ(liveCount(), 1);
}

TEST_F(ProfileRepositoryTest, MergeProfilesWithNoneOrOneActiveProfileWritesNothing)
{
    // With no profile at all the merge returns 0 and doesn't throw.
    EXPECT_EQ(await(profiles.mergeProfiles()), 0);
    addProfile(QStringLiteral("p1"), 100, true);
    clock.advance(1h);
    EXPECT_EQ(await(profiles.mergeProfiles()), 0);
    // Still the 100 from the insert, although the clock has moved on by an hour.
    EXPECT_EQ(integer(QStringLiteral("SELECT updated_at FROM profiles")), 100);
}

TEST_F(ProfileRepositoryTest, WatchActiveFollowsEveryWriteAndNeverShowsARetiredProfile)
{
    auto watch = profiles.watchActive();
    drain();
    EXPECT_FALSE(watch->latest()) << "nothing runs before someone listens";
    // Connecting the spy is what starts the watch; the first signal then brings the current state.
    QSignalSpy spy(watch.get(), &WatchedResult::changed);
    ASSERT_TRUE(waitForCount(spy, 1));
    // Two levels: latest() is empty until a result has arrived, and the result itself is nullopt
    // when no profile is active.
    EXPECT_EQ(*watch->latest(), std::nullopt);

    const CyclistProfile created = await(profiles.create({.name = QStringLiteral("Ana"), .ftpWatts = 230}));
    ASSERT_TRUE(waitForCount(spy, 2));
    EXPECT_EQ(watch->latest()->value().id, created.id);

    CyclistProfile renamed = created;
    renamed.name = QStringLiteral("Ana B");
    await(profiles.update(renamed));
    ASSERT_TRUE(waitForCount(spy, 3));
    EXPECT_EQ(watch->latest()->value().name, QStringLiteral("Ana B"));

    // Written past the repository, yet the watch reports it. is_active stays set, so it is
    // deleted_at that removes the profile from the result.
    await(db.execute({QStringLiteral("UPDATE profiles SET deleted_at = 1")}));
    ASSERT_TRUE(waitForCount(spy, 4));
    EXPECT_EQ(*watch->latest(), std::nullopt);
    EXPECT_EQ(active(), std::nullopt);
}

} // namespace
