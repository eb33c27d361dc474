/*
 * Runs schema::migrate against real SQLite files in a temporary directory and checks the outcome
 * through SQLite's own catalogue. An empty file must reach version 6 with exact table texts. Files
 * written by writeFixture at versions 1 to 5 must arrive at the same columns with their rows
 * intact, and a file that cannot be upgraded must stay as it was. Upgrade tests write the old file
 * in an inner scope, so that connection is closed before the next one opens the file. The
 * constraint tests then start from a migrated file with one row per parent and try to break its
 * rules.
 */
#include "data/schema.h"
#include "data/sqlite_connection.h"
#include "data/table_rows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

QString latin1(const char* text)
{
    return QString::fromLatin1(text);
}

qint64 integer(SqliteConnection& db, const QString& sql)
{
    return std::get<qint64>(db.select({sql}).front().at(0));
}

// Names of the tables or indexes in the file, sorted by name so that the expected lists don't
// depend on creation order.
QStringList names(SqliteConnection& db, const QString& type)
{
    QStringList found;
    // SQLite builds internal indexes for the TEXT and composite primary keys and for UNIQUE, with
    // names that start with sqlite_. Without the NOT LIKE filter they would appear next to the two
    // indexes the schema creates itself, and the index lists would not match.
    for (const SqlRow& row : db.select({QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT "
                                                       "LIKE 'sqlite_%' ORDER BY name"),
                                        {type}}))
        found.append(std::get<QString>(row.at(0)));
    return found;
}

// name -> "TYPE notnull default pk" of every column, in the file's column order.
QStringList columnsOf(SqliteConnection& db, const char* table)
{
    QStringList columns;
    for (const SqlRow& row : db.select({QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                                       "pragma_table_info(?)"),
                                        {latin1(table)}})) {
        // The last field is the column's position in the primary key, not a flag: in samples,
        // session_id gives 1 and elapsed_seconds gives 2, while columns outside the key give 0.
        // Comparing these strings therefore also compares the order of the key.
        columns.append(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(std::get<QString>(row.at(0)), std::get<QString>(row.at(1)))
                           .arg(std::get<qint64>(row.at(2)))
                           .arg(sqlValueText(row.at(3)))
                           .arg(std::get<qint64>(row.at(4))));
    }
    return columns;
}

// Used where two files must have the same columns but may hold them in another order: ALTER TABLE
// appends a column at the end, while a new file has it in the middle.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The SQL with which the app of each older version created its file, and rows such a file held.
void writeFixture(SqliteConnection& db, int version, bool withIndexes = true)
{
    // The flags add up: version 3 sets v2 and v3, so its file has synced_at and bloque but neither
    // color_ropa nor modo_focus.
    const bool v2 = version >= 2, v3 = version >= 3, v4 = version >= 4, v5 = version >= 5;
    // The text is built in three parts so that color_ropa and modo_focus land before is_active
    // when the version has them. The upgrade test relies on is_active being the last column of
    // every profiles table written here.
    QString profiles = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS \"profiles\" (\"id\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL, "
        "\"updated_at\" INTEGER NOT NULL, \"deleted_at\" INTEGER NULL, \"name\" TEXT NOT NULL, \"ftp_watts\" "
        "INTEGER NOT NULL, \"weight_kg\" REAL NULL, \"birth_date\" INTEGER NULL, ");
    if (v4)
        profiles += QStringLiteral("\"color_ropa\" INTEGER NULL, ");
    if (v5)
        profiles += QStringLiteral("\"modo_focus\" INTEGER NOT NULL DEFAULT 0 CHECK (\"modo_focus\" IN (0, 1)), ");
    profiles += QStringLiteral(
        "\"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_active\" IN (0, 1)), PRIMARY KEY (\"id\"))");
    db.exec(profiles);
    db.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS \"sessions\" (\"id\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL, "
                "\"updated_at\" INTEGER NOT NULL, \"deleted_at\" INTEGER NULL, \"profile_id\" TEXT NOT NULL "
                "REFERENCES profiles (id), \"workout_name\" TEXT NULL, \"started_at\" INTEGER NOT NULL, "
                "\"duration_seconds\" INTEGER NOT NULL, \"ftp_watts\" INTEGER NULL, \"avg_power\" INTEGER NULL, "
                "\"max_power\" INTEGER NULL, \"normalized_power\" INTEGER NULL, \"avg_cadence\" INTEGER NULL, "
                "\"avg_heart_rate\" INTEGER NULL, \"max_heart_rate\" INTEGER NULL, \"distance_meters\" REAL NOT "
                "NULL DEFAULT 0.0, \"kilojoules\" INTEGER NOT NULL DEFAULT 0, \"tss\" INTEGER NULL")
            + (v2 ? QStringLiteral(", \"synced_at\" INTEGER NULL") : QString())
            + QStringLiteral(", PRIMARY KEY (\"id\"))"));
    db.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS \"samples\" (\"session_id\" TEXT NOT NULL REFERENCES sessions (id) ON "
                "DELETE CASCADE, \"elapsed_seconds\" INTEGER NOT NULL, \"timestamp\" INTEGER NOT NULL, \"power\" "
                "INTEGER NULL, \"cadence\" INTEGER NULL, \"heart_rate\" INTEGER NULL, \"speed_kmh\" REAL NULL, "
                "\"distance_meters\" REAL NULL, \"target_watts\" INTEGER NULL")
            + (v3 ? QStringLiteral(", \"bloque\" INTEGER NULL") : QString())
            + QStringLiteral(", PRIMARY KEY (\"session_id\", \"elapsed_seconds\"))"));
    // The indexes are optional so that a test can tell whether an upgrade creates one on its own.
    if (withIndexes) {
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_samples_session ON samples (session_id, "
                               "elapsed_seconds)"));
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions (profile_id, "
                               "started_at)"));
    }

    // One row leaves the optional columns NULL and the other fills them. The birth date of -86400
    // is one day before the Unix epoch, so it also checks that negative times survive. Profiles go
    // in before sessions, and sessions before samples, because each refers to the one before.
    db.execute({QStringLiteral("INSERT INTO profiles (id, created_at, updated_at, name, ftp_watts, weight_kg, "
                               "birth_date, is_active) VALUES ('p-old', 1000, 2000, 'Old', 180, NULL, NULL, 0), "
                               "('p-new', 3000, 4000, 'Ana Ruiz', 240, 61.5, -86400, 1)")});
    // The value is larger than 2147483647, so it comes back intact only if it is read as a 64-bit
    // integer.
    if (v4)
        db.execute({QStringLiteral("UPDATE profiles SET color_ropa = 4294901760 WHERE id = 'p-new'")});
    if (v5)
        db.execute({QStringLiteral("UPDATE profiles SET modo_focus = 1 WHERE id = 'p-new'")});
    // s1 has a name and figures, s2 has NULL in the columns that allow it, and the columns not
    // listed take their defaults.
    db.execute({QStringLiteral("INSERT INTO sessions (id, created_at, updated_at, profile_id, workout_name, "
                               "started_at, duration_seconds, avg_power, distance_meters, kilojoules, tss) VALUES "
                               "('s1', 5000, 5000, 'p-new', 'Sweet spot', 4900, 3600, 210, 30123.5, 756, 64), "
                               "('s2', 6000, 6000, 'p-new', NULL, 5900, 60, NULL, 0.0, 0, NULL)")});
    if (v2)
        db.execute({QStringLiteral("UPDATE sessions SET synced_at = 5100 WHERE id = 's1'")});
    // The second sample is NULL in nearly every optional column, which shows that an upgrade does
    // not turn missing readings into zeros.
    db.execute({QStringLiteral("INSERT INTO samples (session_id, elapsed_seconds, timestamp, power, cadence, "
                               "heart_rate, speed_kmh, distance_meters, target_watts) VALUES "
                               "('s1', 0, 4900, 200, 90, 130, 32.5, 0.0, 210), "
                               "('s1', 1, 4901, NULL, NULL, NULL, NULL, 9.0, NULL)")});
    // Filtering on the second alone is enough, since only s1 has samples. The sample at second 1
    // keeps a NULL bloque.
    if (v3)
        db.execute({QStringLiteral("UPDATE samples SET bloque = 2 WHERE elapsed_seconds = 0")});
    // The stored version is what an upgrade starts from, so it must match the columns written
    // above. A wrong number would make migrate repeat a step or skip one.
    db.setUserVersion(version);
}

// GoogleTest builds a new fixture object for each test, so each has an empty directory of its own
// and file names can't clash between tests.
class SchemaTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(latin1(name)); }

    QTemporaryDir dir;
};

// The stored SQL is compared as text, because column checks alone would miss a lost CHECK,
// REFERENCES or UNIQUE clause.
TEST_F(SchemaTest, ANewFileGetsEveryTableBothIndexesAndVersion6)
{
    SqliteConnection db(path("new.sqlite"));
    schema::migrate(db);

    EXPECT_EQ(db.userVersion(), 6);
    EXPECT_EQ(names(db, QStringLiteral("table")),
              QStringList({QStringLiteral("medal_unlocks"), QStringLiteral("profiles"), QStringLiteral("samples"),
                           QStringLiteral("sessions")}));
    EXPECT_EQ(names(db, QStringLiteral("index")),
              QStringList({QStringLiteral("idx_samples_session"), QStringLiteral("idx_sessions_started")}));

    struct Case {
        const char* table;
        const char* sql;
    };
    // SQLite keeps the CREATE statement as it was written, apart from the opening words, where IF
    // NOT EXISTS is dropped. Spacing, quotes and column order after that all count, so any edit to
    // the schema's text has to be repeated here.
    const Case cases[] = {
        {"profiles",
         "CREATE TABLE \"profiles\" (\"id\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER "
         "NOT NULL, \"deleted_at\" INTEGER NULL, \"name\" TEXT NOT NULL, \"ftp_watts\" INTEGER NOT NULL, "
         "\"weight_kg\" REAL NULL, \"birth_date\" INTEGER NULL, \"color_ropa\" INTEGER NULL, \"modo_focus\" INTEGER "
         "NOT NULL DEFAULT 0 CHECK (\"modo_focus\" IN (0, 1)), \"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK "
         "(\"is_active\" IN (0, 1)), PRIMARY KEY (\"id\"))"},
        {"sessions",
         "CREATE TABLE \"sessions\" (\"id\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER "
         "NOT NULL, \"deleted_at\" INTEGER NULL, \"profile_id\" TEXT NOT NULL REFERENCES profiles (id), "
         "\"workout_name\" TEXT NULL, \"started_at\" INTEGER NOT NULL, \"duration_seconds\" INTEGER NOT NULL, "
         "\"ftp_watts\" INTEGER NULL, \"avg_power\" INTEGER NULL, \"max_power\" INTEGER NULL, \"normalized_power\" "
         "INTEGER NULL, \"avg_cadence\" INTEGER NULL, \"avg_heart_rate\" INTEGER NULL, \"max_heart_rate\" INTEGER "
         "NULL, \"distance_meters\" REAL NOT NULL DEFAULT 0.0, \"kilojoules\" INTEGER NOT NULL DEFAULT 0, \"tss\" "
         "INTEGER NULL, \"synced_at\" INTEGER NULL, PRIMARY KEY (\"id\"))"},
        {"samples",
         "CREATE TABLE \"samples\" (\"session_id\" TEXT NOT NULL REFERENCES sessions (id) ON DELETE CASCADE, "
         "\"elapsed_seconds\" INTEGER NOT NULL, \"timestamp\" INTEGER NOT NULL, \"power\" INTEGER NULL, \"cadence\" "
         "INTEGER NULL, \"heart_rate\" INTEGER NULL, \"speed_kmh\" REAL NULL, \"distance_meters\" REAL NULL, "
         "\"target_watts\" INTEGER NULL, \"bloque\" INTEGER NULL, PRIMARY KEY (\"session_id\", "
         "\"elapsed_seconds\"))"},
        {"medal_unlocks",
         "CREATE TABLE \"medal_unlocks\" (\"id\" TEXT NOT NULL, \"profile_id\" TEXT NOT NULL REFERENCES profiles "
         "(id), \"medal_id\" TEXT NOT NULL, \"tier\" INTEGER NOT NULL, \"unlocked_at\" INTEGER NOT NULL, "
         "\"synced_at\" INTEGER NULL, PRIMARY KEY (\"id\"), UNIQUE (\"profile_id\", \"medal_id\", \"tier\"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const auto rows
            = db.select({QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {latin1(c.table)}});
        // Stops here if the table is missing, since the next line reads rows[0].
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(std::get<QString>(rows[0].at(0)), latin1(c.sql));
    }
}

// The order matters because of the references: sessions names profiles, samples names sessions and
// medal_unlocks names profiles, so each parent comes before its children.
TEST_F(SchemaTest, TableHandlesComeInCreationOrder)
{
    QStringList order;
    for (const TableDef* table : schema::tables())
        order.append(latin1(table->name));
    EXPECT_EQ(order, QStringList({QStringLiteral("profiles"), QStringLiteral("sessions"), QStringLiteral("samples"),
                                  QStringLiteral("medal_unlocks")}));
}

// A freshly created file serves as the model, and the upgrade from each older version must end
// with the same columns. Values that an old file could not hold must read as NULL or as the
// column's default.
TEST_F(SchemaTest, OlderFilesUpgradeWithTheirDataKeptAndNewColumnsDefaulted)
{
    SqliteConnection fresh(path("fresh.sqlite"));
    schema::migrate(fresh);

    for (int version = 1; version <= 5; ++version) {
        SCOPED_TRACE(version);
        const QString file = dir.filePath(QStringLiteral("v%1.sqlite").arg(version));
        {
            // The block closes this connection before the file is opened again, so migrate works
            // from what is on disk.
            SqliteConnection old(file);
            writeFixture(old, version);
        }
        SqliteConnection db(file);
        schema::migrate(db);

        EXPECT_EQ(db.userVersion(), 6);
        for (const TableDef* table : schema::tables()) {
            SCOPED_TRACE(table->name);
            // Both lists are sorted because the positions differ: in a new file color_ropa comes
            // before is_active, in a file upgraded from version 1 it comes after.
            EXPECT_EQ(sorted(columnsOf(db, table->name)), sorted(columnsOf(fresh, table->name)));
        }
        // Added columns go to the end, in the order of the steps.
        const QStringList profileColumns = columnsOf(db, "profiles");
        // Files of versions 1 to 4 end with is_active, and the upgrade appends modo_focus after
        // it. A version 5 file already has modo_focus in the middle and gets no new profile
        // column, so is_active stays last.
        EXPECT_TRUE(
            profileColumns.last().startsWith(version < 5 ? QLatin1String("modo_focus") : QLatin1String("is_active")));
        EXPECT_EQ(names(db, QStringLiteral("index")),
                  QStringList({QStringLiteral("idx_samples_session"), QStringLiteral("idx_sessions_started")}));

        const QList<Profile> profiles
            = readRows(db.select({QStringLiteral("SELECT * FROM profiles ORDER BY created_at")}), &profileFromRow);
        ASSERT_EQ(profiles.size(), 2);
        // Fields not named here keep the defaults of Profile, and the row's NULLs and zeros must
        // read as those. The same holds for columns the upgrade has just added.
        EXPECT_EQ(profiles[0], (Profile{.id = QStringLiteral("p-old"),
                                        .createdAt = fromUnixSeconds(1000),
                                        .updatedAt = fromUnixSeconds(2000),
                                        .name = QStringLiteral("Old"),
                                        .ftpWatts = 180}));
        // The two fields that depend on the version are the added columns: a version 3 file gives
        // no kit colour and focus mode off, a version 4 file the colour only, a version 5 file
        // both.
        EXPECT_EQ(profiles[1], (Profile{.id = QStringLiteral("p-new"),
                                        .createdAt = fromUnixSeconds(3000),
                                        .updatedAt = fromUnixSeconds(4000),
                                        .name = QStringLiteral("Ana Ruiz"),
                                        .ftpWatts = 240,
                                        .weightKg = 61.5,
                                        .birthDate = fromUnixSeconds(-86400),
                                        .kitColor = version >= 4 ? std::optional<qint64>(4294901760) : std::nullopt,
                                        .focusMode = version >= 5,
                                        .isActive = true}));

        const QList<Session> sessions = readRows(db.select({QStringLiteral("SELECT * FROM sessions ORDER BY id")}),
                                                 &sessionFromRow);
        ASSERT_EQ(sessions.size(), 2);
        EXPECT_EQ(sessions[0].workoutName, QStringLiteral("Sweet spot"));
        EXPECT_EQ(sessions[0].durationSeconds, 3600);
        EXPECT_EQ(sessions[0].avgPower, 210);
        EXPECT_EQ(sessions[0].distanceMeters, 30123.5);
        EXPECT_EQ(sessions[0].kilojoules, 756);
        EXPECT_EQ(sessions[0].tss, 64);
        // Only files from version 2 on could store an upload time. A ride from a version 1 file
        // must come out as not uploaded.
        EXPECT_EQ(sessions[0].syncedAt, version >= 2 ? std::optional(fromUnixSeconds(5100)) : std::nullopt);
        EXPECT_EQ(sessions[1].workoutName, std::nullopt);
        EXPECT_EQ(sessions[1].syncedAt, std::nullopt);

        const QList<Sample> samples
            = readRows(db.select({QStringLiteral("SELECT * FROM samples ORDER BY elapsed_seconds")}), &sampleFromRow);
        ASSERT_EQ(samples.size(), 2);
        EXPECT_EQ(samples[0], (Sample{.sessionId = QStringLiteral("s1"),
                                      .elapsedSeconds = 0,
                                      .timestamp = fromUnixSeconds(4900),
                                      .power = 200,
                                      .cadence = 90,
                                      .heartRate = 130,
                                      .speedKmh = 32.5,
                                      .distanceMeters = 0.0,
                                      .targetWatts = 210,
                                      .intervalIndex = version >= 3 ? std::optional<qint64>(2) : std::nullopt}));
        EXPECT_EQ(samples[1].intervalIndex, std::nullopt);

        EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM medal_unlocks")), 0);
        // The insert itself is the check, as a refused statement throws. It shows that the new
        // table accepts a tier for a profile carried over from the old file.
        db.execute({QStringLiteral("INSERT INTO medal_unlocks (id, profile_id, medal_id, tier, unlocked_at) VALUES "
                                   "('m1', 'p-new', 'distance', 1, 7000)")});
        // SQLite holds this setting per connection and does not store it in the file, so it has to
        // be on for the connection that has just run the upgrade.
        EXPECT_EQ(integer(db, QStringLiteral("PRAGMA foreign_keys")), 1);
    }
}

// An upgrade runs only the steps between two versions and does not compare the file with a new
// one, so indexes missing at version 1 are still missing at version 6.
TEST_F(SchemaTest, AnUpgradeAddsNoIndexTheFileDidNotHave)
{
    {
        SqliteConnection old(path("bare.sqlite"));
        writeFixture(old, 1, /*withIndexes=*/false);
    }
    SqliteConnection db(path("bare.sqlite"));
    schema::migrate(db);
    EXPECT_EQ(db.userVersion(), 6);
    EXPECT_TRUE(names(db, QStringLiteral("index")).isEmpty());
}

// The dropped index works as a marker: if migrate ran any creation code on a file already at
// version 6, the index would be back.
TEST_F(SchemaTest, AFileAtVersion6RunsNoStepButStillEnforcesForeignKeys)
{
    {
        SqliteConnection db(path("v6.sqlite"));
        schema::migrate(db);
        db.exec(QStringLiteral("DROP INDEX idx_sessions_started"));
    }
    SqliteConnection db(path("v6.sqlite"));
    schema::migrate(db);
    EXPECT_EQ(names(db, QStringLiteral("index")), QStringList({QStringLiteral("idx_samples_session")}));
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA foreign_keys")), 1);
}

// The upgrade is all or nothing: one failing step must also undo the steps that succeeded before
// it. Otherwise the next start would run those steps again from version 1 and fail on columns that
// already exist.
TEST_F(SchemaTest, AFailingStepLeavesTheFileAsItWasAndTheNextOpenStartsAgain)
{
    {
        SqliteConnection old(path("broken.sqlite"));
        writeFixture(old, 1);
        // The step that adds color_ropa will fail, after two steps that succeed.
        old.exec(QStringLiteral("ALTER TABLE profiles ADD COLUMN color_ropa TEXT"));
    }
    {
        SqliteConnection db(path("broken.sqlite"));
        try {
            schema::migrate(db);
            // FAIL returns from the test at once, so the checks below run only after a failed
            // upgrade.
            FAIL() << "the upgrade succeeded";
        } catch (const DatabaseException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("duplicate column name: color_ropa"))) << e.what();
        }
        // An open transaction would keep the file locked and would make the checks below see
        // uncommitted state.
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(db.userVersion(), 1);
        // synced_at and bloque belong to the steps that ran before the failure, so their absence
        // shows the rollback. medal_unlocks must not be there either.
        EXPECT_FALSE(columnsOf(db, "sessions").join(u',').contains(QLatin1String("synced_at")));
        EXPECT_FALSE(columnsOf(db, "samples").join(u',').contains(QLatin1String("bloque")));
        EXPECT_FALSE(names(db, QStringLiteral("table")).contains(QStringLiteral("medal_unlocks")));
        EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM samples")), 2);

        // Removes the clashing column, so the second attempt has nothing left to fail on.
        db.exec(QStringLiteral("ALTER TABLE profiles DROP COLUMN color_ropa"));
    }
    SqliteConnection db(path("broken.sqlite"));
    schema::migrate(db);
    EXPECT_EQ(db.userVersion(), 6);
    // The query names bloque, so it would fail if the column had not been added. Both old samples
    // must be there with no value in it.
    EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM samples WHERE bloque IS NULL")), 2);
}

// An older app must not touch a file whose layout it doesn't know. The values are the next
// version, one far ahead and a negative one, which is refused with the same message.
TEST_F(SchemaTest, AFileOfANewerVersionIsRefusedAndNeverLowered)
{
    for (int stored : {7, 42, -1}) {
        SCOPED_TRACE(stored);
        const QString file = dir.filePath(QStringLiteral("v%1.sqlite").arg(stored));
        {
            SqliteConnection db(file);
            // A table the schema doesn't know makes any change visible: if migrate had created its
            // own tables before refusing, the list at the end would hold more than this one.
            db.exec(QStringLiteral("CREATE TABLE future (x)"));
            db.setUserVersion(stored);
        }
        SqliteConnection db(file);
        try {
            schema::migrate(db);
            FAIL() << "a newer file was opened";
        } catch (const DatabaseException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The database file has schema version %1, but this app reads "
                                                  "versions up to 6; the file was left unchanged.")
                                       .arg(stored));
        }
        // Lowering the stored version would make a newer app repeat steps on a file that already
        // has their columns.
        EXPECT_EQ(db.userVersion(), stored);
        EXPECT_EQ(names(db, QStringLiteral("table")), QStringList({QStringLiteral("future")}));
    }
}

// Starts each test with one profile, one ride with two samples and one medal tier, all linked, so
// that every kind of reference has a row on both ends.
class ConstraintTest : public SchemaTest {
protected:
    // The tables must exist before the inserts, and each parent row goes in before the rows that
    // name it, as foreign keys are enforced at once. Columns left out take their defaults, so both
    // profile flags start at 0.
    void SetUp() override
    {
        schema::migrate(db);
        db.execute({QStringLiteral("INSERT INTO profiles (id, created_at, updated_at, name, ftp_watts) VALUES "
                                   "('p1', 1, 1, 'Ana', 200)")});
        db.execute({QStringLiteral("INSERT INTO sessions (id, created_at, updated_at, profile_id, started_at, "
                                   "duration_seconds) VALUES ('s1', 1, 1, 'p1', 10, 60)")});
        db.execute({QStringLiteral("INSERT INTO samples (session_id, elapsed_seconds, timestamp) VALUES ('s1', 0, "
                                   "10), ('s1', 1, 11)")});
        db.execute({QStringLiteral("INSERT INTO medal_unlocks (id, profile_id, medal_id, tier, unlocked_at) VALUES "
                                   "('m1', 'p1', 'distance', 1, 20)")});
    }

    // A member of the derived class is built after dir and destroyed before it, so the directory
    // exists when the file is opened and the file is closed before the directory is removed.
    SqliteConnection db{dir.filePath(QStringLiteral("constraints.sqlite"))};
};

TEST_F(ConstraintTest, BrokenRulesAreRefusedWithSqlitesError)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* error;
    };
    // Each statement breaks a single rule, so the expected error can't come from another one. The
    // repeated tier, for example, uses the unused id m2, which leaves only the UNIQUE rule over
    // profile, medal and tier to refuse it.
    const Case cases[] = {
        {"flag other than 0 and 1", "UPDATE profiles SET modo_focus = 2", "CHECK constraint failed: modo_focus"},
        {"negative flag", "UPDATE profiles SET is_active = -1", "CHECK constraint failed: is_active"},
        {"NOT NULL", "UPDATE profiles SET name = NULL", "NOT NULL constraint failed: profiles.name"},
        {"primary key",
         "INSERT INTO profiles (id, created_at, updated_at, name, ftp_watts) VALUES ('p1', 1, 1, 'B', 1)",
         "UNIQUE constraint failed: profiles.id"},
        {"ride of no profile",
         "INSERT INTO sessions (id, created_at, updated_at, profile_id, started_at, duration_seconds) VALUES "
         "('s2', 1, 1, 'ghost', 1, 1)",
         "FOREIGN KEY constraint failed"},
        {"sample of no ride", "INSERT INTO samples (session_id, elapsed_seconds, timestamp) VALUES ('ghost', 0, 1)",
         "FOREIGN KEY constraint failed"},
        {"medal tier of no profile",
         "INSERT INTO medal_unlocks (id, profile_id, medal_id, tier, unlocked_at) VALUES ('m2', 'ghost', 'd', 1, 1)",
         "FOREIGN KEY constraint failed"},
        {"the same tier twice",
         "INSERT INTO medal_unlocks (id, profile_id, medal_id, tier, unlocked_at) VALUES ('m2', 'p1', 'distance', "
         "1, 30)",
         "UNIQUE constraint failed: medal_unlocks.profile_id, medal_unlocks.medal_id, medal_unlocks.tier"},
        {"two samples in one second",
         "INSERT INTO samples (session_id, elapsed_seconds, timestamp) VALUES ('s1', 1, 12)",
         "UNIQUE constraint failed: samples.session_id, samples.elapsed_seconds"},
        {"a profile that rides still name", "DELETE FROM profiles WHERE id = 'p1'", "FOREIGN KEY constraint failed"},
    };
    // The cases share one database. That works because a refused statement changes nothing, so no
    // case affects the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db.execute({latin1(c.sql)});
            // Unlike FAIL, this records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseException& e) {
            EXPECT_TRUE(e.message().contains(latin1(c.error))) << e.what();
            // The low byte of an extended code is the primary result code. A foreign key failure
            // is 787, which is 3 * 256 + 19, so the mask leaves 19 for every kind of constraint.
            EXPECT_EQ(e.extendedCode() & 0xff, 19) << "SQLITE_CONSTRAINT";
        }
    }
    EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM profiles")), 1);
    EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM medal_unlocks")), 1);
    // Both flags started at 0, so a sum of 0 shows that neither refused UPDATE left a value
    // behind.
    EXPECT_EQ(integer(db, QStringLiteral("SELECT modo_focus + is_active FROM profiles")), 0);
}

// Only samples are deleted together with their parent. A profile can't be removed while a ride or
// a medal tier still names it, so those rows have to go first.
TEST_F(ConstraintTest, DeletingARideRemovesItsSamples)
{
    db.execute({QStringLiteral("DELETE FROM sessions WHERE id = 's1'")});
    EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM samples")), 0);
    // With the rides gone only the medal tier still names the profile.
    EXPECT_THROW(db.execute({QStringLiteral("DELETE FROM profiles")}), DatabaseException);
    db.execute({QStringLiteral("DELETE FROM medal_unlocks")});
    db.execute({QStringLiteral("DELETE FROM profiles")});
    EXPECT_EQ(integer(db, QStringLiteral("SELECT count(*) FROM profiles")), 0);
}

} // namespace
