/*
 * Runs a SQLite connection against a real database file in a temporary directory and checks what
 * it reports, binds and refuses. Fixture tests start from one profile with an FTP of 200, one
 * session and two samples, so expected counts and values rest on that seed. Taking the changed
 * tables also empties the set, which is how setup, single tests and the case loop keep one step's
 * writes out of the next check. The last test opens its own connection, because there the
 * constructor itself must fail.
 */
#include "data/schema.h"
#include "data/sqlite_connection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;

namespace {

QSet<QString> tables(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        schema::migrate(db);
        // Parents go in first: the session names profile p1, and the samples name session s1.
        db.execute({QStringLiteral("INSERT INTO profiles (id, created_at, updated_at, name, ftp_watts) "
                                   "VALUES ('p1', 1, 1, 'Ana', 200)")});
        db.execute({QStringLiteral("INSERT INTO sessions (id, created_at, updated_at, profile_id, started_at, "
                                   "duration_seconds) VALUES ('s1', 1, 1, 'p1', 10, 60)")});
        db.execute({QStringLiteral("INSERT INTO samples (session_id, elapsed_seconds, timestamp) "
                                   "VALUES ('s1', 0, 10), ('s1', 1, 11)")});
        // Discards what the seed inserts reported, so a test sees only its own writes.
        db.takeChangedTables();
    }

    // The table name is joined into the text because SQL placeholders stand for values, not
    // identifiers. count(*) gives one row even for an empty table, so front() has something to
    // return.
    qint64 count(const QString& table)
    {
        return std::get<qint64>(db.select({QStringLiteral("SELECT count(*) FROM ") + table}).front().at(0));
    }

    // Declared before the connection, which needs its path; destruction runs in reverse, so the
    // database closes before the directory is removed.
    QTemporaryDir dir;
    SqliteConnection db{dir.filePath(QStringLiteral("test.sqlite"))};
};

TEST_F(SqliteConnectionTest, WritesTellTheTablesTheyChanged)
{
    struct Case {
        const char* name;
        const char* sql;
        QSet<QString> changed;
    };
    // The cases share one database and run in order. Emptying samples lets the later insert reuse
    // keys (s1, 0) and (s1, 1), and that insert gives the cascade rows to delete. An insert
    // reports its table even with no rows, while an update or delete that matches nothing reports
    // none.
    const Case cases[] = {
        {"insert", "INSERT INTO profiles (id, created_at, updated_at, name, ftp_watts) VALUES ('p2', 1, 1, 'B', 1)",
         tables({"profiles"})},
        {"insert that adds no row still counts",
         "INSERT INTO profiles (id, created_at, updated_at, name, ftp_watts) "
         "SELECT id, 1, 1, 'x', 1 FROM profiles WHERE 0",
         tables({"profiles"})},
        {"update that changes a row", "UPDATE profiles SET ftp_watts = 250 WHERE id = 'p1'", tables({"profiles"})},
        {"update that matches no row", "UPDATE profiles SET ftp_watts = 250 WHERE id = 'nobody'", {}},
        {"delete that matches no row", "DELETE FROM sessions WHERE id = 'nothing'", {}},
        {"delete of a whole table", "DELETE FROM samples", tables({"samples"})},
        {"insert of several rows",
         "INSERT INTO samples (session_id, elapsed_seconds, timestamp) VALUES ('s1', 0, 10), "
         "('s1', 1, 11)",
         tables({"samples"})},
        {"delete cascades to the samples", "DELETE FROM sessions WHERE id = 's1'", tables({"sessions", "samples"})},
        {"read", "SELECT * FROM profiles", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sql = QString::fromLatin1(c.sql);
        if (sql.startsWith(QLatin1String("SELECT")))
            db.select({sql});
        else
            db.execute({sql});
        EXPECT_EQ(db.takeChangedTables(), c.changed);
    }
}

TEST_F(SqliteConnectionTest, FailedStatementsAndRolledBackTransactionsTellNothing)
{
    // The second row breaks the primary key after the first was written.
    EXPECT_THROW(db.execute({QStringLiteral("INSERT INTO samples (session_id, elapsed_seconds, timestamp) "
                                            "VALUES ('s1', 5, 1), ('s1', 0, 1)")}),
                 DatabaseException);
    // SQLite undoes the whole statement, so the (s1, 5) row goes too and samples has no change to
    // report.
    EXPECT_TRUE(db.takeChangedTables().isEmpty());

    // The update succeeds before the throw, so both the row and the noted table must be undone,
    // and the exception must reach the caller with its own type.
    EXPECT_THROW(db.transaction([&] {
        db.execute({QStringLiteral("UPDATE profiles SET ftp_watts = 300")});
        throw std::runtime_error("abandon");
    }),
                 std::runtime_error);
    EXPECT_TRUE(db.takeChangedTables().isEmpty());
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(std::get<qint64>(db.select({QStringLiteral("SELECT ftp_watts FROM profiles")}).front().at(0)), 200);

    // The same update, now committed, does report its table, and shows the connection still works
    // after the rollback.
    db.transaction([&] { db.execute({QStringLiteral("UPDATE profiles SET ftp_watts = 300")}); });
    EXPECT_EQ(db.takeChangedTables(), tables({"profiles"}));
}

TEST_F(SqliteConnectionTest, TablesReadAreFoundWhilePreparing)
{
    // The aliases s and p must come back as the real table names.
    EXPECT_EQ(db.tablesRead(QStringLiteral("SELECT s.id, p.name FROM sessions s JOIN profiles p ON p.id = "
                                           "s.profile_id WHERE s.deleted_at IS NULL")),
              tables({"sessions", "profiles"}));
    // No column is named here, yet the table still counts as read.
    EXPECT_EQ(db.tablesRead(QStringLiteral("SELECT count(*) FROM samples")), tables({"samples"}));
}

TEST_F(SqliteConnectionTest, ValuesAreBoundAndRoundTrip)
{
    // Spliced into the SQL, the quotes and semicolon would change the statement; bound, they are
    // plain text. The emoji also takes two UTF-16 units in a QString.
    const QString name = QStringLiteral("Zoë 🚴 'quoted'; DROP TABLE profiles; --");
    db.execute({QStringLiteral("UPDATE profiles SET name = ?, weight_kg = ? WHERE id = ?"),
                {name, 71.25, QStringLiteral("p1")}});
    const QList<SqlRow> rows = db.select({QStringLiteral("SELECT name, weight_kg, birth_date FROM profiles")});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(u"name"), SqlValue(name));
    EXPECT_EQ(rows[0].value(u"weight_kg"), SqlValue(71.25));
    EXPECT_TRUE(isSqlNull(rows[0].value(u"birth_date")));
    EXPECT_EQ(count(QStringLiteral("profiles")), 1);
}

TEST_F(SqliteConnectionTest, NonFiniteRealsAreNeverBound)
{
    // SQLite stores a bound NaN as NULL without complaint, so the connection has to refuse it
    // itself.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(db.execute({QStringLiteral("UPDATE profiles SET weight_kg = ?"), {bad}}), DatabaseException);
    }
    EXPECT_FALSE(db.select({QStringLiteral("SELECT weight_kg FROM profiles")}).isEmpty());
    // The seed sets no weight, so NULL shows that infinity was not stored.
    EXPECT_TRUE(isSqlNull(db.select({QStringLiteral("SELECT weight_kg FROM profiles")}).front().at(0)));
}

TEST_F(SqliteConnectionTest, MalformedStatementsAreRefused)
{
    struct Case {
        const char* name;
        SqlStatement statement;
        const char* message;
    };
    // Messages are matched by fragment. The counts in them are the placeholders in the SQL, not
    // the values given: two for the update, none for SELECT 1.
    const Case cases[] = {
        {"two statements in one text",
         {QStringLiteral("UPDATE profiles SET ftp_watts = 1; DELETE FROM samples")},
         "Only one statement"},
        {"too few values", {QStringLiteral("UPDATE profiles SET ftp_watts = ? WHERE id = ?"), {qint64(1)}}, "takes 2"},
        {"too many values", {QStringLiteral("SELECT 1"), {qint64(1)}}, "takes 0"},
        {"syntax error", {QStringLiteral("UPDATE nowhere SET x = 1")}, "no such table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db.execute(c.statement);
            ADD_FAILURE() << "no failure";
        } catch (const DatabaseException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.what();
        }
    }
    // Neither half of the two-statement text ran: both samples remain and the FTP is still 200.
    EXPECT_EQ(count(QStringLiteral("samples")), 2);
    EXPECT_EQ(std::get<qint64>(db.select({QStringLiteral("SELECT ftp_watts FROM profiles")}).front().at(0)), 200);
}

TEST_F(SqliteConnectionTest, BatchRunsOneStatementPerRow)
{
    SqlBatch batch{QStringLiteral("INSERT INTO samples (session_id, elapsed_seconds, timestamp) VALUES (?, ?, ?)"), {}};
    // Starts at 2 to avoid the seeded keys 0 and 1; eight new rows plus those two make the 10
    // expected below.
    for (qint64 i = 2; i < 10; ++i)
        batch.rows.append({QStringLiteral("s1"), i, 10 + i});
    db.executeBatch(batch);
    EXPECT_EQ(count(QStringLiteral("samples")), 10);
    EXPECT_EQ(db.takeChangedTables(), tables({"samples"}));
}

TEST(SqliteConnectionOpen, AFileThatCannotBeOpenedFailsWithSqlitesReason)
{
    QTemporaryDir dir;
    try {
        // SQLite can create a missing file but not the missing directories above it.
        SqliteConnection db(dir.filePath(QStringLiteral("missing/dir/x.sqlite")));
        FAIL() << "opened";
    } catch (const DatabaseException& e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Cannot open the database file"))) << e.what();
        EXPECT_NE(e.extendedCode(), 0);
    }
}

} // namespace
