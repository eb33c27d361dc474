/*
 * Tests SessionRepository on a real database file with a fake clock: saving, reading back, paging,
 * the upload queue, soft deletion, watched lists and the repair of over-counted distances. rideOf
 * builds a ride from a few numbers and asStored reduces it to what the store can give back, so
 * most checks compare whole rides. Rows that the repository hides are read with plain SQL. Writes
 * are awaited before the next check, and the clock is moved between writes so that a changed time
 * stamp shows. The repair tests also use the file that lists the rides already checked.
 */
#include "data/checked_rides.h"
#include "data/session_repository.h"
#include "recording/distance_repair.h"
#include "repository_fixture.h"

#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

const WallTime kDay0 = fromUnixSeconds(1'704'067'200); // 2024-01-01 00:00 UTC

// The number is padded to 12 digits, so rideId(7) ends in 000000000007 and text order equals
// number order. The tests that expect rides ordered by id rely on this.
QString rideId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// What a test may vary about a ride. The defaults give a two-minute workout ride at 9 m/s, so a
// test names only the fields it is about.
struct RideShape {
    int seconds = 120;
    int power = 200;
    bool workout = true;          // samples carry a target power and a step
    double metersPerSecond = 9.0; // the distance the samples carry
    std::optional<QString> name = QStringLiteral("Sweet spot");
};

// Builds one sample per second from second 1 up to and including the last, so samples[i] belongs
// to second i + 1 and a ride of 120 seconds has 120 samples.
RecordedSession rideOf(const QString& id, WallTime startedAt, const RideShape& shape = {})
{
    RecordedSession ride{.id = id,
                         .startedAt = startedAt,
                         .duration = std::chrono::seconds{shape.seconds},
                         .workoutName = shape.name,
                         .ftpWatts = 250};
    for (int i = 1; i <= shape.seconds; ++i) {
        const Micros elapsed = std::chrono::seconds{i};
        // The readings vary so that mixed-up samples would show: power runs from the base value to
        // 6 W above it, and every fifth sample has no heart rate. With a workout the step is i /
        // 60, so second 59 is in step 0 and second 60 in step 1. Altitudes exist only without a
        // workout, as on a route.
        ride.samples.push_back({.elapsed = elapsed,
                                .timestamp = startedAt + elapsed,
                                .power = shape.power + i % 7,
                                .cadence = 88,
                                .heartRate = i % 5 == 0 ? std::nullopt : std::optional<int>(140),
                                .speedKmh = shape.metersPerSecond * 3.6,
                                .distanceMeters = shape.metersPerSecond * i,
                                .intervalIndex = shape.workout ? std::optional<int>(i / 60) : std::nullopt,
                                .altitudeMeters = shape.workout ? std::nullopt : std::optional<double>(100.0 + i % 3),
                                .targetWatts = shape.workout ? std::optional<int>(shape.power) : std::nullopt});
    }
    return ride;
}

// The ride as the store gives it back: whole seconds, no altitudes.
RecordedSession asStored(RecordedSession ride)
{
    // Points in time are floored, which rounds down even before the epoch, while durations below
    // are cut towards zero. For positive values both drop the fraction: 12.7 s becomes 12 s.
    const auto whole = [](auto t) { return std::chrono::floor<std::chrono::seconds>(t); };
    ride.startedAt = whole(ride.startedAt);
    ride.duration = std::chrono::duration_cast<std::chrono::seconds>(ride.duration);
    for (RecordedSample& s : ride.samples) {
        s.elapsed = std::chrono::duration_cast<std::chrono::seconds>(s.elapsed);
        s.timestamp = whole(s.timestamp);
        s.altitudeMeters.reset();
    }
    return ride;
}

class SessionRepositoryTest : public RepositoryTest {
protected:
    // A ride must name an existing profile, so both are inserted before any test saves one. Two
    // are needed to show that lists are kept apart and that a ride can change its profile.
    void SetUp() override
    {
        for (const char* id : {"p1", "p2"}) {
            auto row = ProfilesCompanion::forInsert(QString::fromLatin1(id), kDay0, kDay0, QStringLiteral("Ana"), 250);
            row.isActive = qstrcmp(id, "p1") == 0;
            await(db.insert(row));
        }
    }

    void save(const RecordedSession& ride, const QString& profileId = QStringLiteral("p1"))
    {
        await(sessions.save(ride, profileId));
    }
    std::optional<RecordedSession> find(const QString& id) { return await(sessions.findById(id)); }
    QStringList ids(const QList<SessionSummary>& list)
    {
        QStringList out;
        for (const SessionSummary& s : list)
            out.append(s.id);
        return out;
    }
    // Reads the row with plain SQL, so it also finds deleted rides and shows columns that the
    // repository's own types leave out. It throws when there is no row, because front() needs one.
    SqlRow rideRow(const QString& id)
    {
        const auto found = rows(QStringLiteral("SELECT * FROM sessions WHERE id = ?"), {id});
        if (found.isEmpty())
            throw std::runtime_error("no such ride");
        return found.front();
    }
    qint64 sampleCount(const QString& id)
    {
        return integer(QStringLiteral("SELECT count(*) FROM samples WHERE session_id = ?"), {id});
    }

    // The database and the clock belong to the base class, so they are built before the repository
    // and outlive it.
    SessionRepository sessions{db, clock};
};

// Covers both sides of a save: the ride that comes back, and the summary columns written next to
// the samples.
TEST_F(SessionRepositoryTest, ARideReadsBackWithItsSamplesInWholeSeconds)
{
    // The start has a fraction of a second and there is no workout, so the samples carry
    // altitudes. Both get lost in the store, and asStored accounts for that.
    RecordedSession ride = rideOf(rideId(1), kDay0 + 8h + 250ms, {.seconds = 90, .workout = false});
    // 3599.9 s must be stored as 3599, which tells cutting off from rounding to 3600.
    ride.duration = 3599900ms;
    // This is the sample of second 12. Moved to 12.7 s it still falls into second 12 and so
    // doesn't clash with its neighbour at 13.
    ride.samples[11].elapsed = 12700ms; // 12.7 s, stored as 12
    ride.samples[11].timestamp += 700ms;
    save(ride);

    const auto stored = find(ride.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->duration, 3599s);
    EXPECT_EQ(stored->samples[11].elapsed, 12s);
    EXPECT_EQ(*stored, asStored(ride));
    EXPECT_EQ(stored->totalAscentMeters(), 0.0) << "altitudes are not stored";
    // An unknown id gives an empty result, not an error.
    EXPECT_EQ(find(rideId(99)), std::nullopt);

    const SqlRow row = rideRow(ride.id);
    EXPECT_EQ(std::get<qint64>(row.value(u"duration_seconds")), 3599);
    // The summary columns must equal what the ride calculates from its samples as they were before
    // the times were cut to whole seconds.
    EXPECT_EQ(std::get<qint64>(row.value(u"avg_power")), *ride.avgPower());
    EXPECT_EQ(std::get<qint64>(row.value(u"normalized_power")), *ride.normalizedPower());
    EXPECT_EQ(std::get<qint64>(row.value(u"tss")), *ride.tss());
    EXPECT_EQ(std::get<double>(row.value(u"distance_meters")), ride.distanceMeters());
    EXPECT_EQ(std::get<qint64>(row.value(u"created_at")), nowSeconds());
    EXPECT_TRUE(isSqlNull(row.value(u"synced_at")));
    EXPECT_TRUE(isSqlNull(row.value(u"deleted_at")));
}

TEST_F(SessionRepositoryTest, ARideWithoutSamplesIsStoredWithoutSampleRows)
{
    // With no samples there is nothing to average. Distance and kilojoules, whose columns don't
    // allow NULL, become 0, while the average power stays NULL, so "no data" and "zero watts"
    // remain distinct.
    save(RecordedSession{.id = rideId(1), .startedAt = kDay0, .duration = 5s});
    const SqlRow row = rideRow(rideId(1));
    EXPECT_EQ(std::get<double>(row.value(u"distance_meters")), 0.0);
    EXPECT_EQ(std::get<qint64>(row.value(u"kilojoules")), 0);
    EXPECT_TRUE(isSqlNull(row.value(u"avg_power")));
    EXPECT_TRUE(isSqlNull(row.value(u"workout_name")));
    EXPECT_EQ(sampleCount(rideId(1)), 0);
    EXPECT_EQ(find(rideId(1))->samples.size(), 0u);
}

TEST_F(SessionRepositoryTest, SavingAgainUpdatesTheRowInPlaceAndReplacesTheSamplesExactly)
{
    save(rideOf(rideId(1), kDay0, {.seconds = 100, .power = 200}));
    await(sessions.markSynced(rideId(1)));
    // Noted before the clock moves, so that the check below can tell a kept upload time from a
    // rewritten one.
    const qint64 syncedAt = nowSeconds();
    clock.advance(1h);

    // Fewer samples, other figures, no workout name: every column of the second save wins.
    RecordedSession second = rideOf(rideId(1), kDay0, {.seconds = 40, .power = 300, .name = std::nullopt});
    // Without any heart rate the second save has no average. The column must then become NULL and
    // not keep the first save's value.
    for (auto& s : second.samples)
        s.heartRate.reset();
    save(second, QStringLiteral("p2"));

    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM sessions")), 1);
    const SqlRow row = rideRow(rideId(1));
    // The creation time also follows the latest save. Of the columns checked here, only the upload
    // time survives from the first save.
    EXPECT_EQ(std::get<qint64>(row.value(u"created_at")), nowSeconds());
    EXPECT_EQ(std::get<qint64>(row.value(u"avg_power")), *second.avgPower());
    EXPECT_TRUE(isSqlNull(row.value(u"workout_name")));
    EXPECT_TRUE(isSqlNull(row.value(u"avg_heart_rate"))) << "an absent figure replaces the earlier one";
    EXPECT_EQ(std::get<QString>(row.value(u"profile_id")), QStringLiteral("p2"));
    EXPECT_EQ(std::get<qint64>(row.value(u"synced_at")), syncedAt) << "saving again keeps the upload time";
    // The first save left 100 samples. If the new ones were only written over the old, the 60 from
    // second 41 on would still be there.
    EXPECT_EQ(sampleCount(rideId(1)), 40);
    EXPECT_EQ(*find(rideId(1)), asStored(second));

    // A deleted ride saved again is rewritten but stays deleted.
    await(sessions.remove(rideId(1)));
    const qint64 deletedAt = nowSeconds();
    clock.advance(1h);
    save(rideOf(rideId(1), kDay0, {.seconds = 10}));
    EXPECT_EQ(std::get<qint64>(rideRow(rideId(1)).value(u"deleted_at")), deletedAt);
    EXPECT_EQ(sampleCount(rideId(1)), 10);
    // The rewritten ride stays hidden from reads, although its row and its 10 samples are in the
    // file.
    EXPECT_EQ(find(rideId(1)), std::nullopt);
}

// A save replaces the row and the samples as one unit. Whatever makes it fail, the earlier ride
// must still be there in full.
TEST_F(SessionRepositoryTest, AFailedSaveLeavesTheEarlierSaveAsItWas)
{
    const RecordedSession first = rideOf(rideId(1), kDay0, {.seconds = 100});
    save(first);
    // The whole row is kept for comparison. The clock then moves an hour, so even a changed update
    // time would be noticed.
    const SqlRow before = rideRow(rideId(1));
    clock.advance(1h);

    struct Case {
        const char* label;
        RecordedSession ride;
        QString profileId;
        const char* error;
    };
    // Both rides differ from the first save in length and power, so anything left over from a
    // failed save would change the comparison.
    RecordedSession sameSecond = rideOf(rideId(1), kDay0, {.seconds = 50, .power = 320});
    sameSecond.samples[20].elapsed = sameSecond.samples[19].elapsed + 700ms; // 20.7 s and 20 s: one whole second
    RecordedSession nonFinite = rideOf(rideId(1), kDay0, {.seconds = 50, .power = 320});
    nonFinite.samples.back().distanceMeters = std::numeric_limits<double>::infinity();
    // The causes differ in kind: a clash between two samples, a missing profile and a value
    // refused before it counts as a valid sample. The ride is checked after each, so the cases can
    // share the one saved ride.
    const Case cases[] = {
        {"two samples in one whole second", sameSecond, QStringLiteral("p1"), "UNIQUE constraint failed"},
        {"a profile that does not exist", rideOf(rideId(1), kDay0, {.seconds = 50, .power = 320}),
         QStringLiteral("ghost"), "FOREIGN KEY constraint failed"},
        {"a sample refused by the integrity check", nonFinite, QStringLiteral("p1"), "Must be a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString error = failureOf<std::runtime_error>(sessions.save(c.ride, c.profileId));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << qPrintable(error);
        EXPECT_EQ(rideRow(rideId(1)), before);
        EXPECT_EQ(*find(rideId(1)), asStored(first));
    }

    // The same for a ride never saved before: a failed first save leaves neither a row nor
    // samples.
    EXPECT_TRUE(failureOf<DatabaseException>(sessions.save(rideOf(rideId(2), kDay0), QStringLiteral("ghost")))
                    .contains(QLatin1String("FOREIGN KEY")));
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM sessions WHERE id = ?"), {rideId(2)}), 0);
    EXPECT_EQ(sampleCount(rideId(2)), 0);
}

// Checks the limit, the offset and the profile filter together, on enough rides for two full pages
// and a short one.
TEST_F(SessionRepositoryTest, HistoryPagesComeNewestFirst)
{
    // 75 rides of p1 one day apart, saved in shuffled order, 5 of p2, and a deleted one of p1.
    std::vector<int> order(75);
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed gives the same shuffle on each run of a given build. Saving out of order
    // makes sure that the list is sorted by start and not by the order of insertion.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int day : order)
        save(rideOf(rideId(day), kDay0 + std::chrono::days{day}, {.seconds = 5}));
    // These start at noon on the first five days, between rides of p1, so a missing profile filter
    // would mix them into the pages.
    for (int i = 0; i < 5; ++i)
        save(rideOf(rideId(100 + i), kDay0 + std::chrono::days{i} + 12h, {.seconds = 5}), QStringLiteral("p2"));
    // The deleted ride would be the newest of all, so it would head the first page if deleted
    // rides were not left out.
    save(rideOf(rideId(200), kDay0 + std::chrono::days{500}, {.seconds = 5}));
    await(sessions.remove(rideId(200)));

    // The ids expected on a page, counting down: p1Days(44, 30) gives days 44 to 15.
    const auto p1Days = [](int newest, int count) {
        QStringList out;
        for (int day = newest; day > newest - count; --day)
            out.append(rideId(day));
        return out;
    };
    struct Case {
        const char* label;
        qint64 offset;
        const char* profile;
        QStringList expected;
    };
    // The 75 rides fill pages of 30, 30 and 15. An offset of 90 is past the end and gives an empty
    // list, not an error.
    const Case cases[] = {
        {"first page", 0, "p1", p1Days(74, 30)},
        {"rides 31 to 60", 30, "p1", p1Days(44, 30)},
        {"the last, short page", 60, "p1", p1Days(14, 15)},
        {"past the end", 90, "p1", {}},
        {"another profile", 0, "p2", {rideId(104), rideId(103), rideId(102), rideId(101), rideId(100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const HistoryPage page{.offset = c.offset, .profileId = QString::fromLatin1(c.profile)};
        EXPECT_EQ(ids(await(sessions.history(30, page))), c.expected);
    }

    // The limit is above the total, so all live rides come back: 75 of p1 and 5 of p2, without the
    // deleted one.
    const QList<SessionSummary> everyone = await(sessions.history(100));
    EXPECT_EQ(everyone.size(), 80) << "no profile: every profile's live rides";
    EXPECT_TRUE(std::is_sorted(everyone.begin(), everyone.end(),
                               [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; }));
    EXPECT_EQ(await(sessions.history(40)).size(), 40);

    // Builds the newest ride again to get its figures. The summary must carry the same values that
    // the ride works out from its samples.
    const RecordedSession sample = rideOf(rideId(74), kDay0 + std::chrono::days{74}, {.seconds = 5});
    EXPECT_EQ(everyone.front(), (SessionSummary{.id = rideId(74),
                                                .startedAt = sample.startedAt,
                                                .duration = 5s,
                                                .workoutName = QStringLiteral("Sweet spot"),
                                                .avgPower = sample.avgPower(),
                                                .normalizedPower = sample.normalizedPower(),
                                                .tss = sample.tss(),
                                                .distanceMeters = sample.distanceMeters(),
                                                .kilojoules = sample.kilojoules()}));
}

TEST_F(SessionRepositoryTest, RidesWithOneStartKeepTheirOrderAcrossPages)
{
    // Rides 0 to 26 each start a day apart; five more share the start right after them, so that the 30-ride page
    // ends inside that group. The order among them must stay the same from one read to the next.
    for (int day = 0; day < 27; ++day)
        save(rideOf(rideId(day), kDay0 + std::chrono::days{day}, {.seconds = 5}));
    // One day before the oldest of the 27 rides, so in a newest-first list the group follows
    // directly after them.
    const WallTime shared = kDay0 - std::chrono::days{1};
    // Saved in mixed order, so neither the order of insertion nor its reverse gives the expected
    // result.
    for (int n : {103, 101, 104, 100, 102})
        save(rideOf(rideId(n), shared, {.seconds = 5}));
    save(rideOf(rideId(200), shared - 1h, {.seconds = 5}));

    QStringList paged;
    // Two reads cover all 33 rides. The first page takes the 27 single rides and 104, 103 and 102;
    // the second goes on with 101, 100 and 200. Without a second sort key, a ride of the group
    // could appear on both pages or on neither.
    for (qint64 offset = 0; offset < 40; offset += 30)
        paged += ids(await(sessions.history(30, {.offset = offset, .profileId = QStringLiteral("p1")})));
    QStringList expected;
    for (int day = 26; day >= 0; --day)
        expected.append(rideId(day));
    expected += QStringList{rideId(104), rideId(103), rideId(102), rideId(101), rideId(100), rideId(200)};
    EXPECT_EQ(paged, expected) << "each ride once, the same start ordered by id";
}

// The queue spans all profiles, so the ride of p2 comes first as the oldest. Ride 2 is left out
// because it was uploaded, ride 4 because it was deleted.
TEST_F(SessionRepositoryTest, TheUploadQueueListsLiveUnsentRidesOldestFirst)
{
    save(rideOf(rideId(3), kDay0 + 72h));
    save(rideOf(rideId(1), kDay0 + 24h));
    save(rideOf(rideId(2), kDay0 + 48h));
    save(rideOf(rideId(4), kDay0 + 96h));
    save(rideOf(rideId(5), kDay0), QStringLiteral("p2"));
    await(sessions.markSynced(rideId(2)));
    await(sessions.remove(rideId(4)));
    EXPECT_EQ(await(sessions.pendingSyncIds()), QStringList({rideId(5), rideId(1), rideId(3)}));

    const qint64 syncedAt = nowSeconds();
    EXPECT_EQ(std::get<qint64>(rideRow(rideId(2)).value(u"synced_at")), syncedAt);
    // Marked as pending again, the ride goes back to its place by start time, between 1 and 3, and
    // not to the end of the queue.
    await(sessions.markPendingSync(rideId(2)));
    EXPECT_EQ(await(sessions.pendingSyncIds()), QStringList({rideId(5), rideId(1), rideId(2), rideId(3)}));
}

// Deleting only sets a time on the row. Reads skip the ride, but its figures, its upload time and
// its samples stay in the file.
TEST_F(SessionRepositoryTest, ADeletedRideIsGoneFromEveryReadButKeepsItsData)
{
    save(rideOf(rideId(1), kDay0));
    await(sessions.markSynced(rideId(1)));
    const qint64 syncedAt = nowSeconds();
    // Separates the upload from the deletion, so the two time stamps checked below can't be equal
    // by chance.
    clock.advance(10min);
    await(sessions.remove(rideId(1)));

    EXPECT_EQ(find(rideId(1)), std::nullopt);
    EXPECT_TRUE(await(sessions.history(30)).isEmpty());
    EXPECT_TRUE(await(sessions.pendingSyncIds()).isEmpty());
    const SqlRow row = rideRow(rideId(1));
    EXPECT_EQ(std::get<qint64>(row.value(u"deleted_at")), nowSeconds());
    EXPECT_EQ(std::get<qint64>(row.value(u"updated_at")), nowSeconds());
    EXPECT_EQ(std::get<qint64>(row.value(u"synced_at")), syncedAt);
    // All 120 samples of the default ride remain. The cascade on samples applies only when a row
    // is really deleted.
    EXPECT_EQ(sampleCount(rideId(1)), 120);
}

TEST_F(SessionRepositoryTest, TheWatchedHistoryFollowsEveryWriteToRides)
{
    save(rideOf(rideId(1), kDay0));
    save(rideOf(rideId(2), kDay0 + 24h), QStringLiteral("p2"));
    auto watch = sessions.watchHistory(QStringLiteral("p1"));
    auto everyone = sessions.watchHistory(std::nullopt);
    // The spies are attached before the first result is waited for, so that result is counted as
    // signal number 1.
    QSignalSpy spy(watch.get(), &WatchedResult::changed);
    QSignalSpy all(everyone.get(), &WatchedResult::changed);
    ASSERT_TRUE(waitForCount(spy, 1));
    ASSERT_TRUE(waitForCount(all, 1));
    EXPECT_EQ(ids(*watch->latest()), QStringList({rideId(1)}));
    EXPECT_EQ(ids(*everyone->latest()), QStringList({rideId(2), rideId(1)}));

    struct Step {
        const char* label;
        std::function<void()> write;
        QStringList expected;
    };
    // The steps build on each other, as the first one creates ride 3. The two upload marks don't
    // alter the list of ids but still have to produce a signal, because they write to the watched
    // table.
    const Step steps[] = {
        {"a save", [&] { save(rideOf(rideId(3), kDay0 + 48h)); }, {rideId(3), rideId(1)}},
        {"markSynced", [&] { await(sessions.markSynced(rideId(3))); }, {rideId(3), rideId(1)}},
        {"markPendingSync", [&] { await(sessions.markPendingSync(rideId(3))); }, {rideId(3), rideId(1)}},
        {"a deletion", [&] { await(sessions.remove(rideId(3))); }, {rideId(1)}},
    };
    // Starts at 1 for the initial result. Each step then waits for one more signal, so the list is
    // compared only after the write has reached the watcher.
    qsizetype emitted = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.write();
        ASSERT_TRUE(waitForCount(spy, ++emitted));
        EXPECT_EQ(ids(*watch->latest()), step.expected);
    }
}

TEST_F(SessionRepositoryTest, AnUnreadableRowFailsTheReadAndTellsTheWatcher)
{
    save(rideOf(rideId(1), kDay0));
    auto watch = sessions.watchHistory(QStringLiteral("p1"));
    QSignalSpy changed(watch.get(), &WatchedResult::changed);
    QSignalSpy failed(watch.get(), &WatchedResult::failed);
    ASSERT_TRUE(waitForCount(changed, 1));

    // A file written by something else: a duration that is not a number.
    await(db.execute({QStringLiteral("UPDATE sessions SET duration_seconds = 'long' WHERE id = ?"), {rideId(1)}}));
    // SQLite keeps text in an INTEGER column if it can't be converted, so the UPDATE above
    // succeeds and the error appears only when the row is read.
    ASSERT_TRUE(waitForCount(failed, 1));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("sessions.duration_seconds")));
    // The failed read must not count as a change, otherwise a view would be told to show a list
    // that was never produced.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ids(*watch->latest()), QStringList({rideId(1)})) << "the last good list stays";
    EXPECT_TRUE(failureOf<DatabaseException>(sessions.history(30)).contains(QLatin1String("duration_seconds")));
}

TEST_F(SessionRepositoryTest, TheRepairReSavesOnlyOverCountedWorkoutRidesAndASecondRunChangesNothing)
{
    // Stored at 20 m/s; 200 W on the flat replays at about a third of that.
    const RecordedSession overCounted = rideOf(rideId(1), kDay0, {.seconds = 1200, .metersPerSecond = 20.0});
    // Has the same excessive distance as the first ride but no workout, so only the missing target
    // power and step set it apart from a ride to be corrected.
    const RecordedSession routeRide = rideOf(rideId(2), kDay0 + 24h,
                                             {.seconds = 1200, .workout = false, .metersPerSecond = 20.0});
    const RecordedSession deletedRide = rideOf(rideId(3), kDay0 + 48h, {.seconds = 1200, .metersPerSecond = 20.0});
    // At 8 m/s the stored distance is too close to the replayed one to count as wrong.
    const RecordedSession honest = rideOf(rideId(4), kDay0 + 72h, {.seconds = 1200, .metersPerSecond = 8.0});
    save(overCounted, QStringLiteral("p2"));
    save(routeRide);
    save(deletedRide);
    save(honest);
    // Marked as uploaded so that the repair's effect shows: the corrected ride has to lose its
    // mark, and the other two must keep theirs.
    for (const QString& id : {rideId(1), rideId(2), rideId(4)})
        await(sessions.markSynced(id));
    await(sessions.remove(rideId(3)));
    // Tests the correction by itself first, on the rides as the store returns them. If these
    // expectations didn't hold, the counts below would say nothing about the repository.
    ASSERT_TRUE(withRepairedDistance(asStored(routeRide)) == std::nullopt);
    const auto expected = withRepairedDistance(asStored(overCounted));
    ASSERT_TRUE(expected);
    ASSERT_EQ(withRepairedDistance(asStored(honest)), std::nullopt);
    clock.advance(1h);

    // The result is the number of rides changed, not the number looked at.
    EXPECT_EQ(await(sessions.repairDuplicatedDistances()), 1);
    EXPECT_EQ(*find(rideId(1)), *expected);
    const SqlRow repaired = rideRow(rideId(1));
    EXPECT_DOUBLE_EQ(std::get<double>(repaired.value(u"distance_meters")), expected->distanceMeters());
    EXPECT_EQ(std::get<QString>(repaired.value(u"profile_id")), QStringLiteral("p2")) << "under its own profile";
    EXPECT_TRUE(isSqlNull(repaired.value(u"synced_at"))) << "back in the upload queue";
    EXPECT_EQ(await(sessions.pendingSyncIds()), QStringList({rideId(1)}));
    EXPECT_EQ(*find(rideId(2)), asStored(routeRide)) << "a route ride's distance followed its grades";
    EXPECT_EQ(*find(rideId(4)), asStored(honest));
    // Read with plain SQL, since the repository no longer returns a deleted ride.
    EXPECT_EQ(std::get<double>(rideRow(rideId(3)).value(u"distance_meters")), deletedRide.distanceMeters())
        << "a deleted ride is left alone";

    // Both tables are kept in full and the clock moves on, so a second run that saved a ride
    // again, even with equal figures, would show in its update time.
    const QList<SqlRow> before = rows(QStringLiteral("SELECT * FROM sessions ORDER BY id"));
    const QList<SqlRow> samplesBefore
        = rows(QStringLiteral("SELECT * FROM samples ORDER BY session_id, elapsed_seconds"));
    clock.advance(1h);
    EXPECT_EQ(await(sessions.repairDuplicatedDistances()), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM sessions ORDER BY id")), before);
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM samples ORDER BY session_id, elapsed_seconds")), samplesBefore);
}

// The rides of a history that the start-up repair has been through once.
class SessionRepairTest : public SessionRepositoryTest {
protected:
    // The history from scratch, checked once by the start-up repair.
    void repairedOnce()
    {
        // The helper runs several times within one test, so it empties the tables first. Profiles
        // stay, because the rides refer to them.
        await(db.execute({QStringLiteral("DELETE FROM samples")}));
        await(db.execute({QStringLiteral("DELETE FROM sessions")}));
        // The list of checked rides lives outside the database, so clearing the tables leaves it
        // in place. It would carry over what an earlier round had recorded for the same ids.
        QFile::remove(checkedFile());
        save(overCounted, QStringLiteral("p2"));
        save(routeRide);
        save(deletedRide);
        save(honest);
        save(shortRide);
        await(sessions.remove(deletedRide.id));
        // The clock moves before and after the repair, so the saves, the repair and any later edit
        // by a test have different update times.
        clock.advance(1h);
        ASSERT_EQ(await(sessions.repairDuplicatedDistances()), 1);
        clock.advance(1h);
    }

    // Reading any sample of these rides fails from now on, so a repair that reads one fails with it.
    void makeSamplesUnreadable(const QStringList& ids)
    {
        // Plain SQL on samples leaves the update time in sessions alone, so the rides still count
        // as checked. The text makes any read of such a sample fail.
        for (const QString& id : ids)
            await(db.execute({QStringLiteral("UPDATE samples SET power = 'lots' WHERE session_id = ?"), {id}}));
    }
    // As a new start of the app finds the store: a repository of its own over the same file.
    int repairOnNextStart()
    {
        // A new object holds nothing from the earlier run. What it knows of past checks must come
        // from the database and the file beside it.
        SessionRepository next(db, clock);
        return await(next.repairDuplicatedDistances());
    }
    QString checkedFile() const { return checkedRidesPath(db.filePath()); }

    const RecordedSession overCounted = rideOf(rideId(1), kDay0, {.seconds = 1200, .metersPerSecond = 20.0});
    const RecordedSession routeRide = rideOf(rideId(2), kDay0 + 24h,
                                             {.seconds = 1200, .workout = false, .metersPerSecond = 20.0});
    const RecordedSession deletedRide = rideOf(rideId(3), kDay0 + 48h, {.seconds = 1200, .metersPerSecond = 20.0});
    const RecordedSession honest = rideOf(rideId(4), kDay0 + 72h, {.seconds = 1200, .metersPerSecond = 8.0});
    // Too short for any correction.
    const RecordedSession shortRide = rideOf(rideId(5), kDay0 + 96h, {.seconds = 30, .metersPerSecond = 20.0});
    const QStringList allIds{rideId(1), rideId(2), rideId(3), rideId(4), rideId(5)};
};

TEST_F(SessionRepairTest, ALaterStartTouchesNoSampleOfTheRidesAlreadyChecked)
{
    // With the samples table renamed, any statement that names it fails. A result of 0 therefore
    // means that the decision was made without it.
    repairedOnce();
    // Not a single statement may reach the samples: not of the checked rides, not of the deleted one.
    await(db.execute({QStringLiteral("ALTER TABLE samples RENAME TO samples_away")}));
    EXPECT_EQ(repairOnNextStart(), 0);
    await(db.execute({QStringLiteral("ALTER TABLE samples_away RENAME TO samples")}));
    EXPECT_EQ(*find(honest.id), asStored(honest));
}

TEST_F(SessionRepairTest, ARideSavedSinceItsCheckIsCheckedAgainAndNoOtherIs)
{
    // The two edits swap the roles: the ride that was fine becomes over-counted, and the one
    // already corrected is saved with a plausible distance.
    const RecordedSession overCountedEdit = rideOf(honest.id, kDay0 + 72h, {.seconds = 1500, .metersPerSecond = 20.0});
    const RecordedSession honestEdit = rideOf(overCounted.id, kDay0, {.seconds = 900, .metersPerSecond = 8.0});
    struct Case {
        const char* label;
        std::function<void()> edit;
        QStringList readable; // the rides the repair may read
        int repaired;
    };
    // Each case lists the rides the next repair may open. A deletion or an upload gives it no
    // reason to read any, so there all samples are made unreadable.
    const Case cases[] = {
        {"saved again over-counted", [&] { save(overCountedEdit); }, {honest.id}, 1},
        {"saved again as it should be", [&] { save(honestEdit, QStringLiteral("p2")); }, {overCounted.id}, 0},
        // A ride the check passed over (too short) is read once it could be changed.
        {"a short ride saved again longer and over-counted",
         [&] { save(rideOf(shortRide.id, kDay0 + 96h, {.seconds = 1200, .metersPerSecond = 20.0})); },
         {shortRide.id},
         1},
        {"deleted", [&] { await(sessions.remove(honest.id)); }, {}, 0},
        {"uploaded, which leaves its update time", [&] { await(sessions.markSynced(overCounted.id)); }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        repairedOnce();
        // All rides but the listed ones become unreadable, and this happens before the edit. If
        // the repair opened one of those, it would fail instead of returning a count.
        QStringList unreadable = allIds;
        for (const QString& id : c.readable)
            unreadable.removeAll(id);
        makeSamplesUnreadable(unreadable);
        c.edit();
        EXPECT_EQ(repairOnNextStart(), c.repaired);
        // The run before must have recorded the ride again with its new update time, also when it
        // was itself the one that saved the correction.
        EXPECT_EQ(repairOnNextStart(), 0) << "the edited ride is checked once";
    }
    // The cases above look only at counts. This part checks that the ride edited after its check
    // ends up with the corrected distance.
    repairedOnce();
    const auto corrected = withRepairedDistance(asStored(overCountedEdit));
    ASSERT_TRUE(corrected);
    clock.advance(1s);
    save(overCountedEdit);
    EXPECT_EQ(repairOnNextStart(), 1);
    EXPECT_EQ(*find(honest.id), *corrected);
}

// The list of checked rides only saves work. If it can't be read in full, the repair must check
// every ride again and must not fail or skip one.
TEST_F(SessionRepairTest, AMissingOrDamagedFileOfCheckedRidesMeansCheckingAllAgain)
{
    struct Case {
        const char* label;
        std::optional<QByteArray> contents; // absent: no file
        int repaired;                       // the tampered ride is found only when everything is checked again
    };
    // The bad contents range from bytes that are no text to a proper first line followed by a
    // broken entry. The last one has a good entry but another number in the first line, so its
    // entries must not be used.
    const Case cases[] = {
        {"as written", std::nullopt, 0},
        {"missing", QByteArray(), 1},
        {"garbage", QByteArray::fromHex("00ff13") + " not a list\n", 1},
        {"cut off inside a line", QByteArray("kestrovel distance checks 1\n00000000-0000-4000-8000-0000000"), 1},
        {"a line without a time", QByteArray("kestrovel distance checks 1\n") + rideId(4).toUtf8() + " \n", 1},
        {"another layout", QByteArray("kestrovel distance checks 2\n") + rideId(4).toUtf8() + " 1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        repairedOnce();
        // These are rides 1, 2 and 4. Ride 3 is deleted and ride 5 is too short to be corrected,
        // so neither is listed.
        ASSERT_EQ(readCheckedRides(checkedFile()).size(), 3) << "every live candidate, the repaired one included";
        // No value keeps the file as the repair wrote it, an empty one only deletes it, and any
        // other replaces it with the given bytes.
        if (c.contents) {
            QFile::remove(checkedFile());
            if (!c.contents->isEmpty()) {
                QFile file(checkedFile());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(*c.contents);
            }
        }
        // Over-counted behind the store's back: its update time stays, so only a full check finds it.
        for (const char* table : {"samples SET distance_meters = distance_meters * 2.5 WHERE session_id = ?",
                                  "sessions SET distance_meters = distance_meters * 2.5 WHERE id = ?"})
            await(db.execute({QStringLiteral("UPDATE ") + QLatin1String(table), {honest.id}}));

        // The honest ride was saved at 8 m/s, and 8 * 2.5 gives 20 m/s, the speed of the
        // over-counted ride. With the list intact its entry still matches and the result is 0;
        // with the list lost it is read, found and corrected.
        EXPECT_EQ(repairOnNextStart(), c.repaired) << "the ride repaired before is sound now";
        EXPECT_EQ(readCheckedRides(checkedFile()).size(), 3) << "written whole again";
        // Now no sample can be read, so one more start returns 0 only if the newly written list
        // covers every ride that could be corrected.
        makeSamplesUnreadable(allIds);
        EXPECT_EQ(repairOnNextStart(), 0);
    }
}

} // namespace
