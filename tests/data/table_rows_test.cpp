/*
 * Checks how records such as a profile or session are built from result rows, and how they turn
 * into column values, text, JSON and hashes. Most tests work in memory on hand-made rows and on
 * one constant profile that holds the same data as the default row, so the two must be changed
 * together. The fixture tests instead insert through companions and read back with SELECT *, which
 * also brings in the schema's defaults and the stored form of times.
 */
#include "data/schema.h"
#include "data/sqlite_connection.h"
#include "data/table_rows.h"
#include "data/write_records.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Names and values go into two parallel lists, so a value belongs to the name at the same index,
// and the order given is the column order of the row.
SqlRow rowOf(std::initializer_list<std::pair<const char*, SqlValue>> cells)
{
    QStringList columns;
    QList<SqlValue> values;
    for (const auto& [name, value] : cells) {
        columns.append(QString::fromLatin1(name));
        values.append(value);
    }
    return SqlRow(std::make_shared<const QStringList>(columns), values);
}

// Gives a full valid profile row with at most one cell swapped, so a failing read can be traced to
// that cell. With no column named the row stays as it is, and a name that matches no column
// changes nothing. An empty SqlValue stands for NULL.
SqlRow profileRow(const char* replaced = nullptr, SqlValue replacement = {})
{
    QList<std::pair<const char*, SqlValue>> cells = {
        {"id", QStringLiteral("p1")},
        {"created_at", qint64(100)},
        {"updated_at", qint64(200)},
        {"deleted_at", {}},
        {"name", QStringLiteral("Ana")},
        {"ftp_watts", qint64(250)},
        {"weight_kg", 61.5},
        {"birth_date", {}},
        {"color_ropa", qint64(4278190335)},
        {"modo_focus", qint64(0)},
        {"is_active", qint64(1)},
    };
    QStringList columns;
    QList<SqlValue> values;
    for (const auto& [name, value] : cells) {
        columns.append(QString::fromLatin1(name));
        values.append(replaced && qstrcmp(name, replaced) == 0 ? replacement : value);
    }
    return SqlRow(std::make_shared<const QStringList>(columns), values);
}

// Fields left out keep their defaults and must match the row's NULL deleted_at and birth_date and
// its zero modo_focus. The colour is above 2,147,483,647, so a signed 32-bit step anywhere on the
// way would spoil it.
const Profile kProfile{.id = QStringLiteral("p1"),
                       .createdAt = fromUnixSeconds(100),
                       .updatedAt = fromUnixSeconds(200),
                       .name = QStringLiteral("Ana"),
                       .ftpWatts = 250,
                       .weightKg = 61.5,
                       .kitColor = 4278190335,
                       .isActive = true};

TEST(TableRows, AProfileIsReadByColumnName)
{
    EXPECT_EQ(profileFromRow(profileRow()), kProfile);

    // Column order in the result does not matter.
    const SqlRow shuffled = rowOf({{"is_active", qint64(1)},
                                   {"modo_focus", qint64(0)},
                                   {"color_ropa", qint64(4278190335)},
                                   {"birth_date", {}},
                                   {"weight_kg", 61.5},
                                   {"ftp_watts", qint64(250)},
                                   {"name", QStringLiteral("Ana")},
                                   {"deleted_at", {}},
                                   {"updated_at", qint64(200)},
                                   {"created_at", qint64(100)},
                                   {"id", QStringLiteral("p1")}});
    EXPECT_EQ(profileFromRow(shuffled), kProfile);
}

TEST(TableRows, AFlagIsTrueForAnyNonZeroValue)
{
    // 2 and -1 rule out a reader that compares with 1 instead of testing against zero.
    for (qint64 stored : {1, 2, -1}) {
        SCOPED_TRACE(stored);
        EXPECT_TRUE(profileFromRow(profileRow("modo_focus", stored)).focusMode);
    }
    EXPECT_FALSE(profileFromRow(profileRow("modo_focus", qint64(0))).focusMode);
}

TEST(TableRows, ABadResultRowFailsTheRead)
{
    struct Case {
        const char* column;
        SqlValue value;
        const char* message;
    };
    // The whole message is compared, so its form is fixed: table and column first, then the
    // problem, with text quoted and numbers bare. The 1.5 case shows that a real in an integer
    // column is refused, not cut down to 1.
    const Case cases[] = {
        {"name", {}, "profiles.name: NULL in a NOT NULL column"},
        {"ftp_watts", {}, "profiles.ftp_watts: NULL in a NOT NULL column"},
        {"created_at", {}, "profiles.created_at: NULL in a NOT NULL column"},
        {"ftp_watts", QStringLiteral("lots"), "profiles.ftp_watts: expected an integer, found 'lots'"},
        {"name", qint64(7), "profiles.name: expected a text, found 7"},
        {"weight_kg", QStringLiteral("heavy"), "profiles.weight_kg: expected a real number, found 'heavy'"},
        {"updated_at", 1.5, "profiles.updated_at: expected an integer, found 1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        try {
            profileFromRow(profileRow(c.column, c.value));
            ADD_FAILURE() << "read";
        } catch (const DatabaseException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
    // Columns missing from the result are an error too; they don't fall back to the record's
    // defaults.
    EXPECT_THROW(profileFromRow(rowOf({{"id", QStringLiteral("p1")}})), DatabaseException);
}

// Gives each test a migrated database holding only profile p1, which the sessions and medal
// unlocks below name as their owner.
class StoredRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        schema::migrate(db);
        db.execute(insertStatement(ProfilesCompanion::forInsert(QStringLiteral("p1"), fromUnixSeconds(1),
                                                                fromUnixSeconds(1), QStringLiteral("Ana"), 200)));
    }

    QTemporaryDir dir;
    SqliteConnection db{dir.filePath(QStringLiteral("rows.sqlite"))};
};

TEST_F(StoredRowsTest, ATimeIsReadBackWithoutItsFraction)
{
    // One microsecond short of the next second: rounding would read back 1,700,000,001, so only
    // dropping the fraction gives the expected 1,700,000,000.
    const WallTime start = fromUnixSeconds(1'700'000'000) + 999'999us;
    auto session = SessionsCompanion::forInsert(QStringLiteral("s1"), start, start, QStringLiteral("p1"), start, 60);
    db.execute(insertStatement(session));
    const Session read = sessionFromRow(db.select({QStringLiteral("SELECT * FROM sessions")}).front());
    EXPECT_EQ(read.startedAt, fromUnixSeconds(1'700'000'000));
    EXPECT_EQ(read.createdAt, fromUnixSeconds(1'700'000'000));
}

TEST_F(StoredRowsTest, ARideWithoutFiguresReadsZeroDistanceAndAbsentPower)
{
    // Only the required values are given, so distance and power come from what the table holds
    // when an insert leaves them out.
    db.execute(insertStatement(SessionsCompanion::forInsert(
        QStringLiteral("s1"), fromUnixSeconds(5), fromUnixSeconds(5), QStringLiteral("p1"), fromUnixSeconds(4), 0)));
    const Session read = sessionFromRow(db.select({QStringLiteral("SELECT * FROM sessions")}).front());
    EXPECT_EQ(read, (Session{.id = QStringLiteral("s1"),
                             .createdAt = fromUnixSeconds(5),
                             .updatedAt = fromUnixSeconds(5),
                             .profileId = QStringLiteral("p1"),
                             .startedAt = fromUnixSeconds(4)}));
    // The comparison above relies on whatever a default Session contains; these checks pin the
    // zero distance and the absent power figures themselves.
    EXPECT_EQ(read.distanceMeters, 0.0);
    EXPECT_FALSE(read.avgPower || read.maxPower || read.normalizedPower || read.tss);
}

TEST_F(StoredRowsTest, AMedalTierRoundTrips)
{
    // The time is a whole second, so nothing is lost in storage and the record can be compared in
    // full.
    auto unlock = MedalUnlocksCompanion::forInsert(QStringLiteral("m1"), QStringLiteral("p1"),
                                                   QStringLiteral("distancia"), 3, fromUnixSeconds(77));
    db.execute(insertStatement(unlock));
    EXPECT_EQ(medalUnlockFromRow(db.select({QStringLiteral("SELECT * FROM medal_unlocks")}).front()),
              (MedalUnlock{.id = QStringLiteral("m1"),
                           .profileId = QStringLiteral("p1"),
                           .medalId = QStringLiteral("distancia"),
                           .tier = 3,
                           .unlockedAt = fromUnixSeconds(77)}));
}

TEST(TableRows, ColumnMapGivesNotNullColumnsAndPresentValues)
{
    const ColumnValues map = columnMap(kProfile);
    QStringList names;
    for (const auto& [name, value] : map)
        names.append(name);
    // Eleven columns less the two without a value, deleted_at and birth_date, leave nine, still in
    // table order. The indexes used below depend on that order.
    EXPECT_EQ(names,
              QStringList({QStringLiteral("id"), QStringLiteral("created_at"), QStringLiteral("updated_at"),
                           QStringLiteral("name"), QStringLiteral("ftp_watts"), QStringLiteral("weight_kg"),
                           QStringLiteral("color_ropa"), QStringLiteral("modo_focus"), QStringLiteral("is_active")}));
    // Values take their stored form: times become whole seconds, and flags become the integers 0
    // and 1, not booleans.
    EXPECT_EQ(map[1].second, SqlValue(qint64(100)));
    EXPECT_EQ(map[7].second, SqlValue(qint64(0)));
    EXPECT_EQ(map[8].second, SqlValue(qint64(1)));
}

TEST(TableRows, TextFormListsEveryField)
{
    const Sample sample{.sessionId = QStringLiteral("s1"),
                        .elapsedSeconds = 12,
                        .timestamp = fromUnixSeconds(0),
                        .power = 250,
                        .speedKmh = 32.5};
    // Absent values are printed as null, not skipped, so the text has the same fields for every
    // sample.
    EXPECT_EQ(toString(sample), QStringLiteral("Sample(sessionId: s1, elapsedSeconds: 12, timestamp: "
                                               "1970-01-01T00:00:00.000, power: 250, cadence: null, heartRate: null, "
                                               "speedKmh: 32.5, distanceMeters: null, targetWatts: null, bloque: "
                                               "null)"));
}

TEST(TableRows, JsonFormIsKeyedByFieldWithTimesInMilliseconds)
{
    // The ordered JSON type keeps insertion order, where the plain one would sort its keys, so the
    // dump can be compared as text. Unlike the column map, 100 seconds becomes 100000
    // milliseconds, flags are real booleans and absent values stay as null. Keys follow the
    // schema, so kitColor appears as colorRopa and focusMode as modoFocus.
    const nlohmann::ordered_json json = toJson(kProfile);
    EXPECT_EQ(json.dump(), R"({"id":"p1","createdAt":100000,"updatedAt":200000,"deletedAt":null,"name":"Ana",)"
                           R"("ftpWatts":250,"weightKg":61.5,"birthDate":null,"colorRopa":4278190335,)"
                           R"("modoFocus":false,"isActive":true})");

    // Every record names its fields after its table's columns, in column order.
    const auto keysOf = [](const nlohmann::ordered_json& j) {
        QStringList keys;
        for (const auto& item : j.items())
            keys.append(QString::fromStdString(item.key()));
        return keys;
    };
    const auto fieldsOf = [](const TableDef& t) {
        QStringList fields;
        for (const ColumnDef& c : t.columns)
            fields.append(QString::fromLatin1(c.field));
        return fields;
    };
    // Default records are enough because an absent value still gets its key. Comparing ordered
    // lists catches a key that is missing, extra or out of place when a column is added to the
    // schema but not to toJson.
    EXPECT_EQ(keysOf(toJson(Profile{})), fieldsOf(schema::profiles()));
    EXPECT_EQ(keysOf(toJson(Session{})), fieldsOf(schema::sessions()));
    EXPECT_EQ(keysOf(toJson(Sample{})), fieldsOf(schema::samples()));
    EXPECT_EQ(keysOf(toJson(MedalUnlock{})), fieldsOf(schema::medalUnlocks()));
}

TEST(TableRows, EqualRowsHashAlikeAndEachFieldCounts)
{
    Profile copy = kProfile;
    EXPECT_EQ(copy, kProfile);
    // Hash containers need this: equal records with different hashes would not be found.
    EXPECT_EQ(qHash(copy), qHash(kProfile));

    // Each edit changes one field. Setting deletedAt and clearing weightKg cover the step between
    // absent and present in both directions.
    const std::function<void(Profile&)> edits[] = {
        [](Profile& p) { p.id = QStringLiteral("p2"); },
        [](Profile& p) { p.updatedAt += 1s; },
        [](Profile& p) { p.deletedAt = fromUnixSeconds(5); },
        [](Profile& p) { p.weightKg.reset(); },
        [](Profile& p) { p.focusMode = true; },
        [](Profile& p) { p.isActive = false; },
    };
    for (const auto& edit : edits) {
        // A fresh copy for each edit, so that a difference comes from that edit alone.
        Profile other = kProfile;
        edit(other);
        EXPECT_NE(other, kProfile);
        // Unequal values may share a hash in general; with these fixed inputs, a match would
        // suggest that the edited field is left out of qHash.
        EXPECT_NE(qHash(other), qHash(kProfile));
    }
}

} // namespace
