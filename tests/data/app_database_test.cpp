/*
 * Drives the app database against SQLite files in temporary directories. Jobs run one after
 * another in issue order, away from the test's own thread, and their results come back as tasks
 * that a test awaits, holds in Pending or checks with failureOf. Awaiting one more select
 * therefore proves that earlier jobs are finished. The tests cover ordering and transactions,
 * watched queries, checks on written values, closing and files that cannot be opened. The last one
 * kills a child process to see what a transaction leaves on disk.
 */
#include "database_wait.h"
#include "data/app_database.h"
#include "data/sqlite_connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <numeric>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

// Each recorded emission is a list of arguments, and the rows are the first of them. The index
// must be below the spy's count.
QList<SqlRow> rowsAt(const QSignalSpy& spy, qsizetype i)
{
    return spy.at(i).at(0).value<QList<SqlRow>>();
}

// Needs at least one row whose first column is an integer. A column of another type makes std::get
// throw, and an empty list is undefined behaviour.
qint64 firstInteger(const QList<SqlRow>& rows)
{
    return std::get<qint64>(rows.front().at(0));
}

WallTime at(qint64 seconds)
{
    return fromUnixSeconds(seconds);
}

// Gives only what an insert requires and leaves the other columns not given, so that tests can see
// what is stored for those. An empty name is how tests provoke the length check.
ProfilesCompanion newProfile(const QString& id, const QString& name = QStringLiteral("Ana"))
{
    return ProfilesCompanion::forInsert(id, at(1), at(1), name, 200);
}

// The profile must already be stored, because foreign keys are enforced. Passing the id of an
// unknown profile is how a test makes the insert fail.
SessionsCompanion newSession(const QString& id, const QString& profileId = QStringLiteral("p1"))
{
    return SessionsCompanion::forInsert(id, at(10), at(10), profileId, at(5), 60);
}

// The running index keeps the samples of one session distinct, as the unique constraint demands.
// The other values are simple functions of it: sample 1250 gets power 150 + 50 = 200 and interval
// 1250 / 600 = 2.
QList<SamplesCompanion> newSamples(const QString& sessionId, int count)
{
    QList<SamplesCompanion> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto sample = SamplesCompanion::forInsert(sessionId, i, at(1000 + i));
        sample.power = 150 + i % 100;
        sample.cadence = 90;
        sample.heartRate = 140;
        sample.speedKmh = 31.5;
        sample.distanceMeters = 8.75 * i;
        sample.targetWatts = 200;
        sample.intervalIndex = i / 600;
        samples.append(sample);
    }
    return samples;
}

const SqlStatement kCountSessions{QStringLiteral("SELECT count(*) FROM sessions")};
const SqlStatement kCountProfiles{QStringLiteral("SELECT count(*) FROM profiles")};
const SqlStatement kCountSamples{QStringLiteral("SELECT count(*) FROM samples")};

class AppDatabaseTest : public ::testing::Test {
protected:
    // The data directory does not exist in a fresh temporary directory, so opening the database
    // has to create it.
    QString path() const { return dir.filePath(QStringLiteral("data/quorvane.sqlite")); }
    qint64 count(const SqlStatement& statement) { return firstInteger(await(db.select(statement))); }
    // A job issued after others: when it is back, everything issued before it has run and has been delivered.
    void drain() { await(db.select({QStringLiteral("SELECT 1")})); }

    // Must stay ahead of the database: path() reads it during construction, and the reverse order
    // of destruction takes the database down before its directory is deleted.
    QTemporaryDir dir;
    AppDatabase db{path()};
};

TEST_F(AppDatabaseTest, OpensOnFirstUseWithEveryTableBothIndexesAndVersion6)
{
    EXPECT_FALSE(QFile::exists(path())) << "nothing opens before the first job";
    // This first select is what opens the file and builds the schema, so the checks below need no
    // separate open.
    EXPECT_EQ(firstInteger(await(db.select({QStringLiteral("PRAGMA user_version")}))), AppDatabase::schemaVersion);
    QStringList names;
    // The filter leaves out SQLite's own entries, such as the indexes it makes for unique
    // constraints.
    for (const SqlRow& row : await(db.select({QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE "
                                                             "'sqlite_%' ORDER BY name")})))
        names.append(std::get<QString>(row.at(0)));
    EXPECT_EQ(names, QStringList({QStringLiteral("idx_samples_session"), QStringLiteral("idx_sessions_started"),
                                  QStringLiteral("medal_unlocks"), QStringLiteral("profiles"),
                                  QStringLiteral("samples"), QStringLiteral("sessions")}));
    // SQLite keeps this setting per connection and not in the file, so it has to be read through
    // the database under test.
    EXPECT_EQ(firstInteger(await(db.select({QStringLiteral("PRAGMA foreign_keys")}))), 1);
}

// Notes the index only once the task has finished, so the list records the order of completion.
// The task is moved into the coroutine, while the list is reached by pointer and must outlive it.
QCoro::Task<> noteWhenDone(QCoro::Task<WriteResult> task, int index, std::vector<int>* order)
{
    co_await std::move(task);
    order->push_back(index);
}

QCoro::Task<> noteWhenDone(QCoro::Task<QList<SqlRow>> task, int index, std::vector<int>* order,
                           std::map<int, qint64>* counts)
{
    const QList<SqlRow> rows = co_await std::move(task);
    (*counts)[index] = firstInteger(rows);
    order->push_back(index);
}

TEST_F(AppDatabaseTest, InterleavedReadsAndWritesComeBackInIssueOrder)
{
    await(db.insert(newProfile(QStringLiteral("p1"))));
    std::vector<int> order;
    std::map<int, qint64> counts;
    std::vector<test::TaskResult<void>> started;
    int inserted = 0;
    std::map<int, int> expected;
    for (int i = 0; i < 60; ++i) {
        // Two inserts are followed by one read, sixty jobs in all without waiting. The read at
        // index 2 must count 2 sessions and the one at index 5 must count 4. An overtaking read
        // would see fewer, a delayed one more.
        if (i % 3 == 2) {
            started.push_back(test::track(noteWhenDone(db.select(kCountSessions), i, &order, &counts)));
            expected[i] = inserted;
        } else {
            started.push_back(
                test::track(noteWhenDone(db.insert(newSession(QStringLiteral("s%1").arg(i))), i, &order)));
            ++inserted;
        }
    }
    drain();
    std::vector<int> issued(60);
    std::iota(issued.begin(), issued.end(), 0);
    // The inserts and the reads share one order, so completion must match 0 to 59 exactly.
    EXPECT_EQ(order, issued);
    for (const auto& [index, seen] : counts)
        EXPECT_EQ(seen, expected[index]) << "read " << index << " sees exactly the writes issued before it";
}

TEST_F(AppDatabaseTest, AStatementIssuedDuringATransactionWaitsForItsEnd)
{
    await(db.insert(newProfile(QStringLiteral("p1"))));
    // One semaphore tells the test that the transaction body has started, and the other keeps it
    // there until the test lets go.
    QSemaphore inside;
    QSemaphore release;
    Pending<int> transaction(db.transaction([&inside, &release](SqlTransaction& tx) {
        tx.insert(newSession(QStringLiteral("s1")));
        inside.release();
        // Blocks the thread that runs the body. This works only because that is not the test's
        // thread, which still has to reach the release below.
        release.acquire();
        tx.insert(newSession(QStringLiteral("s2")));
        return 2;
    }));
    // Makes sure the transaction is open before the next two jobs are issued. The time limit turns
    // a body that never starts into a failure.
    ASSERT_TRUE(inside.tryAcquire(1, kPatienceMs));

    Pending<QList<SqlRow>> read(db.select(kCountSessions));
    Pending<WriteResult> write(db.execute({QStringLiteral("DELETE FROM sessions WHERE id = 's1'")}));
    EXPECT_FALSE(read.done());
    EXPECT_FALSE(write.done());
    release.release();

    EXPECT_EQ(transaction.get(), 2);
    // A read between the two inserts would have counted 1. The delete was issued after the read,
    // so it takes s1 away only afterwards and leaves one session.
    EXPECT_EQ(firstInteger(read.get()), 2) << "the read ran after the commit";
    EXPECT_EQ(write.get().changes, 1);
    EXPECT_EQ(count(kCountSessions), 1);
}

class WatchTest : public AppDatabaseTest {
protected:
    // The sessions inserted by these tests refer to this profile and would be refused without it.
    void SetUp() override { await(db.insert(newProfile(QStringLiteral("p1")))); }

    // A watch of the live sessions, already past its first emission.
    std::unique_ptr<WatchedQuery> watchSessions(QSignalSpy*& spy)
    {
        auto watch = db.watch({QStringLiteral("SELECT id FROM sessions WHERE deleted_at IS NULL ORDER BY id")});
        // Connecting the spy is what starts the watch, so it has to come before the wait. The
        // fixture owns the spy, which keeps the caller's pointer valid after the watch is
        // destroyed. A second call in the same test would replace it and leave the first pointer
        // dangling.
        m_spy = std::make_unique<QSignalSpy>(watch.get(), &WatchedQuery::rowsChanged);
        spy = m_spy.get();
        // An ASSERT returns without a value and so cannot be used in a function that returns one.
        EXPECT_TRUE(waitForCount(*spy, 1));
        return watch;
    }

    std::unique_ptr<QSignalSpy> m_spy;
};

QStringList idsOf(const QList<SqlRow>& rows)
{
    QStringList ids;
    for (const SqlRow& row : rows)
        ids.append(std::get<QString>(row.at(0)));
    return ids;
}

TEST_F(WatchTest, StartsOnFirstListenAndEmitsAfterEachWriteToItsTables)
{
    await(db.insert(newSession(QStringLiteral("s1"))));
    auto watch = db.watch({QStringLiteral("SELECT s.id FROM sessions s JOIN profiles p ON p.id = s.profile_id "
                                          "WHERE p.is_active = 0 ORDER BY s.id")});
    // Gives a watch that started too early the time to show its rows.
    drain();
    EXPECT_FALSE(watch->latest()) << "nothing runs before someone listens";

    QSignalSpy spy(watch.get(), &WatchedQuery::rowsChanged);
    ASSERT_TRUE(waitForCount(spy, 1));
    EXPECT_EQ(idsOf(rowsAt(spy, 0)), QStringList({QStringLiteral("s1")}));

    struct Step {
        const char* name;
        SqlStatement statement;
        bool emits;
    };
    // The steps build on each other. A write is told according to the tables it changed, not by
    // comparing results: the second step alters no selected id and still causes an emission. An
    // update or delete that matches no row stays silent.
    const Step steps[] = {
        {"insert into a read table", insertStatement(newSession(QStringLiteral("s2"))), true},
        {"write to the other read table", {QStringLiteral("UPDATE profiles SET ftp_watts = 260")}, true},
        {"write to a table it does not read",
         insertStatement(SamplesCompanion::forInsert(QStringLiteral("s1"), 0, at(1))), false},
        {"update that changes no row", {QStringLiteral("UPDATE sessions SET tss = 1 WHERE id = 'none'")}, false},
        {"delete that removes no row", {QStringLiteral("DELETE FROM sessions WHERE id = 'none'")}, false},
        {"delete that removes a row", {QStringLiteral("DELETE FROM sessions WHERE id = 's1'")}, true},
    };
    qsizetype emitted = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        await(db.execute(step.statement));
        // A missing emission cannot be waited for. After this round trip one caused by the step
        // would have arrived, so the exact count is meaningful for both kinds of step.
        drain();
        if (step.emits)
            ++emitted;
        EXPECT_EQ(spy.count(), emitted);
    }
    EXPECT_EQ(idsOf(*watch->latest()), QStringList({QStringLiteral("s2")}));
}

TEST_F(WatchTest, ATransactionIsToldOnceAfterItsCommit)
{
    QSignalSpy* spy = nullptr;
    auto watch = watchSessions(spy);
    await(db.transaction([](SqlTransaction& tx) {
        for (const char* id : {"s1", "s2", "s3"})
            tx.insert(newSession(QString::fromLatin1(id)));
        tx.insertAll(newSamples(QStringLiteral("s1"), 10));
    }));
    drain();
    // Thirteen inserts add a single emission to the first one, and it already shows all three
    // sessions.
    ASSERT_EQ(spy->count(), 2);
    EXPECT_EQ(idsOf(rowsAt(*spy, 1)), QStringList({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}));
}

TEST_F(WatchTest, ARollbackTellsNoWatcherAndLeavesNoRow)
{
    QSignalSpy* spy = nullptr;
    auto watch = watchSessions(spy);

    // An exception thrown by the body undoes its inserts and reaches the caller with its type and
    // text intact.
    EXPECT_EQ(failureOf<std::runtime_error>(db.transaction([](SqlTransaction& tx) {
                  tx.insert(newSession(QStringLiteral("s1")));
                  throw std::runtime_error("the rider cancelled");
              })),
              QStringLiteral("the rider cancelled"));
    // The last session names a profile that does not exist. Its failure must also take back the
    // session and the five samples inserted before it.
    const QString constraint = failureOf<DatabaseException>(db.transaction([](SqlTransaction& tx) {
        tx.insert(newSession(QStringLiteral("s1")));
        tx.insertAll(newSamples(QStringLiteral("s1"), 5));
        tx.insert(newSession(QStringLiteral("s2"), QStringLiteral("ghost")));
    }));
    EXPECT_TRUE(constraint.contains(QLatin1String("FOREIGN KEY constraint failed"))) << qPrintable(constraint);
    // The empty name is refused by the check on the companion and not by SQLite, yet the session
    // inserted before it has to go as well.
    const QString invalid = failureOf<InvalidDataException>(db.transaction([](SqlTransaction& tx) {
        tx.insert(newSession(QStringLiteral("s1")));
        tx.insert(newProfile(QStringLiteral("p2"), QString()));
    }));
    EXPECT_EQ(invalid, QStringLiteral("Invalid data for profiles:\nname: Must at least be 1 characters long."));

    // An emission from any of the three attempts would have been delivered by now.
    drain();
    EXPECT_EQ(spy->count(), 1) << "no rolled-back transaction told the watcher";
    EXPECT_EQ(count(kCountSessions), 0);
    EXPECT_EQ(count(kCountSamples), 0);

    // The next write that does change the table is told as usual.
    await(db.insert(newSession(QStringLiteral("s9"))));
    ASSERT_TRUE(waitForCount(*spy, 2));
    EXPECT_EQ(idsOf(rowsAt(*spy, 1)), QStringList({QStringLiteral("s9")}));
}

TEST_F(WatchTest, AWatchThatFailsSaysSoAndAStoppedOneStaysQuiet)
{
    // Creating the watch does not report the bad statement. The failure arrives as a signal once
    // someone listens.
    auto broken = db.watch({QStringLiteral("SELECT * FROM nowhere")});
    QSignalSpy failed(broken.get(), &WatchedQuery::failed);
    QSignalSpy rows(broken.get(), &WatchedQuery::rowsChanged);
    ASSERT_TRUE(waitForCount(failed, 1));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains(QLatin1String("no such table: nowhere")));
    EXPECT_EQ(rows.count(), 0);

    QSignalSpy* spy = nullptr;
    auto watch = watchSessions(spy);
    // Destroying the watch ends it. The spy lives on with its one recorded emission, so a later
    // one would show up in the count.
    watch.reset();
    await(db.insert(newSession(QStringLiteral("s1"))));
    drain();
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(AppDatabaseTest, WritesFromWriteRecordsAreCheckedBeforeAnySqlRuns)
{
    struct Case {
        const char* label;
        QString name;
        bool accepted;
    };
    const QString emoji = QStringLiteral("🚴");
    // The limit of 1 to 60 is counted in UTF-16 units. The emoji takes two of them, so thirty make
    // exactly 60 and pass, while one more letter makes 61 and fails.
    const Case cases[] = {
        {"0 units", QString(), false},
        {"1 unit", QStringLiteral("A"), true},
        {"60 units", QString(60, u'b'), true},
        {"61 units", QString(61, u'c'), false},
        {"an emoji", emoji, true},
        {"30 emoji", emoji.repeated(30), true},
        {"30 emoji and a letter", emoji.repeated(30) + u'd', false},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A refused name does not raise the counter, so the next case uses the same id again. It
        // is still free because nothing was stored: p100 is refused for the empty name and then
        // taken by "A".
        const QString id = QStringLiteral("p%1").arg(stored + 100);
        if (c.accepted) {
            await(db.insert(newProfile(id, c.name)));
            const auto rows
                = await(db.select({QStringLiteral("SELECT * FROM profiles WHERE id = ?"), {id}}, &profileFromRow));
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].name, c.name);
            ++stored;
        } else {
            failureOf<InvalidDataException>(db.insert(newProfile(id, c.name)));
            // The condition matches every row, so an update that got past the check would spoil
            // the names stored so far.
            failureOf<InvalidDataException>(
                db.update(ProfilesCompanion{.name = c.name}, {QStringLiteral("1 = 1"), {}}));
        }
    }
    EXPECT_EQ(count(kCountProfiles), stored);
    EXPECT_EQ(count({QStringLiteral("SELECT count(*) FROM profiles WHERE length(name) = 0")}), 0);
}

TEST_F(AppDatabaseTest, GivenNullAndNotGivenStayApartThroughTheWorker)
{
    // A companion field has three states: not given, given as null and given with a value. This
    // profile has a weight with a value, a birth date given as null, and a focus mode that is not
    // given and reads back as false.
    ProfilesCompanion profile = newProfile(QStringLiteral("p1"));
    profile.weightKg = 64.0;
    profile.birthDate = std::nullopt;
    await(db.insert(profile));
    const SqlWhere byId{QStringLiteral("\"id\" = ?"), {QStringLiteral("p1")}};
    const SqlStatement read{QStringLiteral("SELECT * FROM profiles")};

    Profile row = await(db.select(read, &profileFromRow)).front();
    EXPECT_EQ(row.weightKg, 64.0);
    EXPECT_EQ(row.birthDate, std::nullopt);
    EXPECT_FALSE(row.focusMode);
    EXPECT_FALSE(row.isActive);

    // Only one field is given, so the weight must survive. Treating a field that is not given as
    // null would erase the 64.
    EXPECT_EQ(await(db.update(ProfilesCompanion{.ftpWatts = 230}, byId)).changes, 1);
    EXPECT_EQ(await(db.select(read, &profileFromRow)).front().weightKg, 64.0);

    // Here the null is given, so it is written and clears the weight, while the value of 230 that
    // is not mentioned stays.
    await(db.update(ProfilesCompanion{.weightKg = std::nullopt}, byId));
    row = await(db.select(read, &profileFromRow)).front();
    EXPECT_EQ(row.weightKg, std::nullopt);
    EXPECT_EQ(row.ftpWatts, 230);

    // This column does not accept null, so giving it one is refused, whereas leaving it out above
    // was fine.
    failureOf<InvalidDataException>(db.update(ProfilesCompanion{.ftpWatts = std::nullopt}, byId));
}

TEST_F(AppDatabaseTest, ABatchOutsideATransactionIsAllOrNothing)
{
    await(db.insert(newProfile(QStringLiteral("p1"))));
    await(db.insert(newSession(QStringLiteral("s1"))));
    QList<SamplesCompanion> samples = newSamples(QStringLiteral("s1"), 100);
    // Sample 60 now clashes with sample 3 of the same session. Samples ahead of the clash may
    // already have been inserted, and the count of 0 shows that they are taken back without an
    // explicit transaction.
    samples[60].elapsedSeconds = 3; // a second that is already taken
    const QString error = failureOf<DatabaseException>(db.insertAll(samples));
    EXPECT_TRUE(error.contains(QLatin1String("UNIQUE constraint failed"))) << qPrintable(error);
    EXPECT_EQ(count(kCountSamples), 0);

    await(db.insertAll(newSamples(QStringLiteral("s1"), 100)));
    EXPECT_EQ(count(kCountSamples), 100);
}

TEST_F(AppDatabaseTest, CloseRunsTheJobsAlreadyIssuedThenRefusesNewOnes)
{
    // Neither the insert nor the close is waited for before the other is issued, so the insert is
    // still outstanding when closing begins. It must complete and not be dropped.
    Pending<WriteResult> insert(db.insert(newProfile(QStringLiteral("p1"))));
    Pending<void> closing(db.close());
    EXPECT_EQ(insert.get().changes, 1);
    closing.get();
    EXPECT_TRUE(db.isClosed());
    EXPECT_EQ(failureOf<DatabaseException>(db.select(kCountProfiles)), QStringLiteral("The database is closed."));

    // Asking a closed database for a watch does not throw. The refusal comes through the failed
    // signal, as with a bad statement.
    auto watch = db.watch(kCountProfiles);
    QSignalSpy failed(watch.get(), &WatchedQuery::failed);
    QSignalSpy rows(watch.get(), &WatchedQuery::rowsChanged);
    ASSERT_TRUE(waitForCount(failed, 1));

    // Reads the file through a separate connection, which shows that the insert was really stored
    // before the database closed.
    SqliteConnection file(path());
    EXPECT_EQ(firstInteger(file.select(kCountProfiles)), 1);
}

// How the file is spoilt, and what the failure must say.
struct OpenFailureCase {
    const char* label;
    std::function<void(const QString& path)> prepare;
    const char* message;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> { };

TEST_P(OpenFailureTest, FailsEveryWaitingJobAndLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.sqlite"));
    GetParam().prepare(path);
    // Stays empty if the file cannot be read, and the comparison at the end is then skipped.
    QByteArray before;
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        before = file.readAll();

    // Declared outside the block so that the watch outlives the database that made it, and the
    // messages can be compared after that database is gone.
    std::unique_ptr<WatchedQuery> watch;
    QString messages[5];
    {
        AppDatabase db(path);
        // All the jobs are issued before any result is awaited, so every kind of job is waiting
        // when the file fails to open.
        Pending<QList<SqlRow>> read(db.select(kCountProfiles));
        Pending<WriteResult> write(db.insert(newProfile(QStringLiteral("p1"))));
        Pending<void> transaction(db.transaction([](SqlTransaction& tx) { tx.execute({QStringLiteral("SELECT 1")}); }));
        Pending<void> batch(db.insertAll(newSamples(QStringLiteral("s1"), 3)));
        watch = db.watch(kCountProfiles);
        QSignalSpy failed(watch.get(), &WatchedQuery::failed);
        QSignalSpy rows(watch.get(), &WatchedQuery::rowsChanged);

        messages[0] = failureOf<DatabaseException>(read);
        messages[1] = failureOf<DatabaseException>(write);
        messages[2] = failureOf<DatabaseException>(transaction);
        messages[3] = failureOf<DatabaseException>(batch);
        ASSERT_TRUE(waitForCount(failed, 1));
        messages[4] = failed.at(0).at(0).toString();
        EXPECT_EQ(rows.count(), 0);

        // A later job tries the file again, and meets the same failure.
        EXPECT_EQ(failureOf<DatabaseException>(db.select(kCountProfiles)), messages[0]);
    }
    // Each message must contain the expected reason and also equal the first one, so no kind of
    // job words the failure differently.
    for (const QString& message : messages) {
        EXPECT_TRUE(message.contains(QLatin1String(GetParam().message))) << qPrintable(message);
        EXPECT_EQ(message, messages[0]);
    }
    // By now the database has been destroyed, so changes made while it shut down would be noticed
    // too.
    if (!before.isEmpty()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << "the file is neither repaired nor recreated";
    }
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The file is closed, and
// its bytes written out, when the function returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The three files fail at different stages: one is 4096 letters and has no SQLite header, one has
// a schema that is too new, and one breaks during its upgrade.
INSTANTIATE_TEST_SUITE_P(
    AppDatabase, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"not a database",
                                      [](const QString& path) { writeFile(path, QByteArray(4096, 'k')); },
                                      "file is not a database"},
                      OpenFailureCase{"a newer schema",
                                      [](const QString& path) {
                                          SqliteConnection file(path);
                                          file.exec(QStringLiteral("CREATE TABLE profiles (id TEXT)"));
                                          // One above the newest version the app reads, which is
                                          // enough to be refused.
                                          file.setUserVersion(7);
                                      },
                                      "schema version 7, but this app reads versions up to 6"},
                      OpenFailureCase{"an upgrade step that fails",
                                      [](const QString& path) {
                                          SqliteConnection file(path);
                                          // A version 4 file whose profiles already have the column that step 5 adds.
                                          file.exec(
                                              QStringLiteral("CREATE TABLE profiles (id TEXT, color_ropa INTEGER, "
                                                             "modo_focus INTEGER)"));
                                          // The version decides which upgrade steps run. From 4
                                          // the upgrade reaches step 5, which fails, and the byte
                                          // comparison demands that nothing of the attempt stays
                                          // in the file.
                                          file.setUserVersion(4);
                                      },
                                      "duplicate column name: modo_focus"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the spaces of
        // the labels are replaced.
        QString name = QString::fromLatin1(info.param.label);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

TEST(AppDatabaseOpen, APathBelowAPlainFileFailsEveryWaitingJob)
{
    QTemporaryDir dir;
    // A plain file takes the place of a parent directory, so no directory can be created below it.
    writeFile(dir.filePath(QStringLiteral("blocked")), "x");
    AppDatabase db(dir.filePath(QStringLiteral("blocked/data/quorvane.sqlite")));
    Pending<QList<SqlRow>> read(db.select(kCountProfiles));
    Pending<WriteResult> write(db.execute({QStringLiteral("DELETE FROM profiles")}));
    const QString first = failureOf<DatabaseException>(read);
    EXPECT_TRUE(first.startsWith(QLatin1String("Cannot create the directory"))) << qPrintable(first);
    EXPECT_EQ(failureOf<DatabaseException>(write), first);
}

TEST(AppDatabaseOpen, NoDataDirectoryFailsEveryJob)
{
    AppDatabase db{QString()};
    EXPECT_EQ(failureOf<DatabaseException>(db.select(kCountProfiles)),
              QStringLiteral("There is no app data directory for the database file."));
}

TEST(AppDatabaseOpen, OpenNowCreatesTheFileOrFailsWithTheReason)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("blocked")), "x");
    AppDatabase blocked(dir.filePath(QStringLiteral("blocked/quorvane.sqlite")));
    EXPECT_TRUE(failureOf<DatabaseException>(blocked.open()).startsWith(QLatin1String("Cannot create the directory")));

    const QString path = dir.filePath(QStringLiteral("fine/quorvane.sqlite"));
    AppDatabase db(path);
    // Without this call the file would appear only with the first job. Callers can use it to learn
    // the reason for a failure early.
    await(db.open());
    EXPECT_TRUE(QFile::exists(path));
    // Opening again succeeds and leaves the schema version as it was.
    await(db.open());
    EXPECT_EQ(firstInteger(await(db.select({QStringLiteral("PRAGMA user_version")}))), AppDatabase::schemaVersion);
}

// The child side of the crash test: run by the test below in a process of its own, which it kills.
constexpr int kCrashRows = 100'000;
// The parent searches the child's output for this text, so nothing else the child prints may
// contain it.
constexpr const char* kReadyMarker = "kestrovel-crash-child-ready";

// Output to a pipe is buffered, so without the flush the parent would wait for a marker that never
// leaves the child. pause() returns after a handled signal, hence the endless loop.
[[noreturn]] void announceAndWaitToBeKilled()
{
    std::printf("\n%s\n", kReadyMarker);
    std::fflush(stdout);
    for (;;)
        pause();
}

// The prefix keeps this out of ordinary runs, where it would wait forever. The parent enables it
// by a flag and passes the file and the moment to stop through the environment.
TEST(AppDatabaseCrashChild, DISABLED_HoldsALargeTransactionUntilKilled)
{
    const QString path = qEnvironmentVariable("KESTROVEL_CRASH_DB");
    const QString mode = qEnvironmentVariable("KESTROVEL_CRASH_MODE");
    ASSERT_FALSE(path.isEmpty());
    AppDatabase db(path);
    // The profile and the session are committed before the large transaction starts, so they must
    // be found after either kind of kill.
    await(db.insert(newProfile(QStringLiteral("p1"))));
    await(db.insert(newSession(QStringLiteral("s1"))));
    const QList<SamplesCompanion> samples = newSamples(QStringLiteral("s1"), kCrashRows);
    const bool killInside = mode == QLatin1String("inside");
    await(db.transaction([samples, killInside](SqlTransaction& tx) {
        // With no condition this updates every session, here the single one. It gives the
        // transaction a second trace beside the samples, in a different table.
        tx.execute(updateStatement(SessionsCompanion{.kilojoules = 999}, {}));
        tx.insertAll(samples);
        // Stops after the last statement but before the body returns, so the commit has not begun.
        if (killInside)
            announceAndWaitToBeKilled();
    }));
    // Reached only in the other mode, after the awaited transaction has reported its commit.
    announceAndWaitToBeKilled();
}

TEST(AppDatabaseCrash, AProcessKilledMidTransactionLeavesAllOrNoneOfIt)
{
    for (const char* mode : {"inside", "after-commit"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quorvane.sqlite"));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTROVEL_CRASH_DB"), path);
        env.insert(QStringLiteral("KESTROVEL_CRASH_MODE"), QString::fromLatin1(mode));
        child.setProcessEnvironment(env);
        // Starts this same test program again, with a filter that selects only the child test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=AppDatabaseCrashChild.*")});
        ASSERT_TRUE(child.waitForStarted(kPatienceMs));
        QByteArray output;
        // The marker may arrive in pieces, so the output is collected until it is complete. The
        // limit applies to each wait for more output, not to the whole loop.
        while (!output.contains(kReadyMarker)) {
            ASSERT_TRUE(child.waitForReadyRead(kPatienceMs)) << output.constData();
            output += child.readAllStandardOutput();
        }
        const bool inside = qstrcmp(mode, "inside") == 0;
        if (inside) {
            // SQLite keeps the original pages in this journal until the commit, so its presence
            // shows that the kill interrupts a transaction already begun in the file.
            EXPECT_TRUE(QFile::exists(path + QStringLiteral("-journal"))) << "the transaction is under way on disk";
        }
        child.kill(); // SIGKILL: no clean-up of any kind
        ASSERT_TRUE(child.waitForFinished(kPatienceMs));
        // Confirms that the child died from the signal and did not end by itself before it.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        {
            // Reading the file after the kill makes SQLite undo an unfinished transaction from its
            // journal. The checks that follow therefore see the recovered state.
            SqliteConnection file(path);
            EXPECT_EQ(std::get<QString>(file.select({QStringLiteral("PRAGMA integrity_check")}).front().at(0)),
                      QStringLiteral("ok"));
            // Killed inside, the file holds 0 samples and no 999. Killed after the commit, it
            // holds all 100,000 samples and the 999. A mixture would mean a transaction applied in
            // part.
            EXPECT_EQ(firstInteger(file.select(kCountSamples)), inside ? 0 : kCrashRows);
            EXPECT_EQ(firstInteger(file.select({QStringLiteral("SELECT kilojoules FROM sessions")})), inside ? 0 : 999);
        }
        // The app's own database must open the recovered file as well, and it finds the one
        // session in both modes.
        AppDatabase db(path);
        EXPECT_EQ(firstInteger(await(db.select(kCountSessions))), 1);
    }
}

} // namespace
