/*
 * Checks how write records are validated, turned into SQL and stored. A record's field is in one
 * of three states: not given, given as null, or given with a value, and the tests pin down what
 * each state leads to. The plain tests need no database: they call integrityCheck and the
 * statement builders, which throw InvalidDataException for a refused record, and compare exact
 * messages, SQL and bound values. The StoredWritesTest cases run such statements against a
 * migrated SQLite file and read the rows back, so defaults and conflict handling come from the
 * real schema.
 */
#include "data/schema.h"
#include "data/sqlite_connection.h"
#include "data/table_rows.h"
#include "data/write_records.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;

namespace {

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

const QString kEmoji = QStringLiteral("🚴"); // two UTF-16 code units

// Gives every column that inserting a profile demands, so in either write mode only the name can
// be refused until a test changes another field. The id is fixed at p1, which stored() looks up by
// default.
ProfilesCompanion profileNamed(const QString& name)
{
    return ProfilesCompanion::forInsert(QStringLiteral("p1"), fromUnixSeconds(1), fromUnixSeconds(1), name, 200);
}

TEST(WriteRecords, NamesAreCountedInUtf16CodeUnitsWithInclusiveBounds)
{
    struct Case {
        const char* label;
        QString name;
        QString refusal; // empty when accepted
    };
    const QString tooShort = QStringLiteral("Must at least be 1 characters long.");
    const QString tooLong = QStringLiteral("Must at most be 60 characters long.");
    // The empty name is a null QString, yet it is refused as too short and not as a null column:
    // null is a state of the field, not of the string in it. An emoji takes two of the 60 units,
    // so 59 letters plus one emoji make 59 + 2 = 61.
    const Case cases[] = {
        {"0 units", QString(), tooShort},
        {"1 unit", QStringLiteral("A"), {}},
        {"60 units", repeated(QStringLiteral("a"), 60), {}},
        {"61 units", repeated(QStringLiteral("a"), 61), tooLong},
        {"one emoji", kEmoji, {}},
        {"30 emoji are 60 units", repeated(kEmoji, 30), {}},
        {"59 letters and an emoji are 61 units", repeated(QStringLiteral("a"), 59) + kEmoji, tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An update can bring in a bad name just as an insert can, so the bounds must hold in both
        // modes.
        for (WriteMode mode : {WriteMode::Insert, WriteMode::Update}) {
            const QList<ColumnRefusal> refusals = integrityCheck(profileNamed(c.name), mode);
            if (c.refusal.isEmpty())
                EXPECT_TRUE(refusals.isEmpty());
            else
                EXPECT_EQ(refusals, QList<ColumnRefusal>({{QStringLiteral("name"), c.refusal}}));
        }
    }
}

// SQLite stores a bound NaN as NULL, so without this refusal a bad number would silently clear a
// nullable column such as the weight. Infinities are refused in the same way, and the message
// keeps their sign.
TEST(WriteRecords, NonFiniteRealsAreRefusedNotStoredAsNull)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();

    ProfilesCompanion profile = profileNamed(QStringLiteral("Ana"));
    profile.weightKg = nan;
    EXPECT_EQ(
        integrityCheck(profile, WriteMode::Update),
        QList<ColumnRefusal>({{QStringLiteral("weightKg"), QStringLiteral("Must be a finite number, not nan.")}}));

    // One field is enough here because an update demands no columns; in insert mode the missing
    // ones would be refused as well.
    SessionsCompanion session{.distanceMeters = -inf};
    EXPECT_EQ(integrityCheck(session, WriteMode::Update),
              QList<ColumnRefusal>(
                  {{QStringLiteral("distanceMeters"), QStringLiteral("Must be a finite number, not -inf.")}}));

    // forInsert fills the required columns, so only the two bad reals are reported. The check goes
    // on after the first refusal and returns both.
    SamplesCompanion sample = SamplesCompanion::forInsert(QStringLiteral("s1"), 0, fromUnixSeconds(0));
    sample.speedKmh = inf;
    sample.distanceMeters = nan;
    EXPECT_EQ(integrityCheck(sample, WriteMode::Insert),
              QList<ColumnRefusal>(
                  {{QStringLiteral("speedKmh"), QStringLiteral("Must be a finite number, not inf.")},
                   {QStringLiteral("distanceMeters"), QStringLiteral("Must be a finite number, not nan.")}}));
}

TEST(WriteRecords, InsertDemandsTheNotNullColumnsWithoutDefault)
{
    const QString missing = QStringLiteral("Is required, but was not given.");
    // Pairs each field with the same message. The names must be passed in column order, because
    // comparing two QLists goes position by position.
    const auto all = [&](std::initializer_list<const char*> fields) {
        QList<ColumnRefusal> list;
        for (const char* f : fields)
            list.append({QString::fromLatin1(f), missing});
        return list;
    };
    // Columns that are nullable, such as weightKg, or that have a default, such as focusMode, are
    // not demanded.
    EXPECT_EQ(integrityCheck(ProfilesCompanion{}, WriteMode::Insert),
              all({"id", "createdAt", "updatedAt", "name", "ftpWatts"}));
    EXPECT_EQ(integrityCheck(SessionsCompanion{}, WriteMode::Insert),
              all({"id", "createdAt", "updatedAt", "profileId", "startedAt", "durationSeconds"}));
    EXPECT_EQ(integrityCheck(SamplesCompanion{}, WriteMode::Insert), all({"sessionId", "elapsedSeconds", "timestamp"}));
    EXPECT_EQ(integrityCheck(MedalUnlocksCompanion{}, WriteMode::Insert),
              all({"id", "profileId", "medalId", "tier", "unlockedAt"}));
    // An update may leave anything out.
    EXPECT_TRUE(integrityCheck(ProfilesCompanion{}, WriteMode::Update).isEmpty());
}

TEST(WriteRecords, AGivenNullIsRefusedOnlyInANotNullColumn)
{
    ProfilesCompanion profile = profileNamed(QStringLiteral("Ana"));
    // These four columns are nullable, so a given null passes. It still differs from a field left
    // out: it is written as NULL, while a field left out does not appear in the statement.
    profile.weightKg = std::nullopt;
    profile.birthDate = std::nullopt;
    profile.kitColor = std::nullopt;
    profile.deletedAt = std::nullopt;
    EXPECT_TRUE(integrityCheck(profile, WriteMode::Insert).isEmpty());

    profile.focusMode = std::nullopt; // has a default, but NULL is no flag
    profile.ftpWatts = std::nullopt;
    // Refusals follow the column order, not the order of the assignments above, so ftpWatts comes
    // first. They also carry the column's own label: modoFocus stands for the member focusMode.
    EXPECT_EQ(integrityCheck(profile, WriteMode::Update),
              QList<ColumnRefusal>({{QStringLiteral("ftpWatts"), QStringLiteral("Must not be null.")},
                                    {QStringLiteral("modoFocus"), QStringLiteral("Must not be null.")}}));
}

TEST(WriteRecords, ARefusedWriteBuildsNoStatementAndListsEveryColumn)
{
    // Mixes three kinds of refusal: createdAt and updatedAt are not given, the name has length 0
    // and ftpWatts is a given null. The id is valid and gets no line.
    ProfilesCompanion profile{.id = QStringLiteral("p1"), .name = QString(), .ftpWatts = std::nullopt};
    try {
        insertStatement(profile);
        FAIL() << "built";
    } catch (const InvalidDataException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid data for profiles:\n"
                                              "createdAt: Is required, but was not given.\n"
                                              "updatedAt: Is required, but was not given.\n"
                                              "name: Must at least be 1 characters long.\n"
                                              "ftpWatts: Must not be null."));
        // The heading with the table name is not counted: the message has five lines, lines() has
        // the four refused columns.
        EXPECT_EQ(e.lines().size(), 4);
    }
    EXPECT_THROW(updateStatement(ProfilesCompanion{.name = repeated(QStringLiteral("x"), 61)}, {}),
                 InvalidDataException);
    // integrityCheck accepts an empty update, so this refusal is a separate rule of
    // updateStatement: a SET clause without a column is not valid SQL.
    EXPECT_THROW(updateStatement(ProfilesCompanion{}, {}), InvalidDataException) << "an update that gives nothing";
}

TEST(WriteRecords, StatementsBindEveryValue)
{
    ProfilesCompanion profile = profileNamed(QStringLiteral("Ana"));
    profile.weightKg = std::nullopt;
    profile.isActive = true;
    // Columns come in table order, each with one placeholder and one bound value. Times are bound
    // as Unix seconds and the flag as 1, both as qint64. The given null weight keeps its column
    // and binds an empty value, while fields not given, such as birthDate, are left out.
    EXPECT_EQ(insertStatement(profile),
              (SqlStatement{
                  QStringLiteral("INSERT INTO \"profiles\" (\"id\", \"created_at\", \"updated_at\", "
                                 "\"name\", \"ftp_watts\", \"weight_kg\", \"is_active\") VALUES (?, ?, ?, "
                                 "?, ?, ?, ?)"),
                  {QStringLiteral("p1"), qint64(1), qint64(1), QStringLiteral("Ana"), qint64(200), {}, qint64(1)}}));

    // The SET values must come before the WHERE arguments, because SQLite numbers plain ?
    // placeholders from left to right: 9 and null fill the two assignments, and p1 fills the id
    // comparison.
    EXPECT_EQ(updateStatement(ProfilesCompanion{.updatedAt = fromUnixSeconds(9), .weightKg = std::nullopt},
                              {QStringLiteral("\"id\" = ?"), {QStringLiteral("p1")}}),
              (SqlStatement{QStringLiteral("UPDATE \"profiles\" SET \"updated_at\" = ?, \"weight_kg\" = ? WHERE "
                                           "\"id\" = ?"),
                            {qint64(9), {}, QStringLiteral("p1")}}));

    auto session = SessionsCompanion::forInsert(QStringLiteral("s1"), fromUnixSeconds(5), fromUnixSeconds(5),
                                                QStringLiteral("p1"), fromUnixSeconds(4), 60);
    // The id is the conflict target, so it is in the insert list but not among the assignments. In
    // SQLite, excluded names the row that the insert tried to add, so the new values are reused
    // without being bound twice.
    EXPECT_EQ(upsertStatement(session).sql,
              QStringLiteral("INSERT INTO \"sessions\" (\"id\", \"created_at\", \"updated_at\", \"profile_id\", "
                             "\"started_at\", \"duration_seconds\") VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (\"id\") DO "
                             "UPDATE SET \"created_at\" = excluded.\"created_at\", \"updated_at\" = "
                             "excluded.\"updated_at\", \"profile_id\" = excluded.\"profile_id\", \"started_at\" = "
                             "excluded.\"started_at\", \"duration_seconds\" = excluded.\"duration_seconds\""));
}

TEST(WriteRecords, ColumnMapAndTextFormShowGivenNullAndNotGivenApart)
{
    const MedalUnlocksCompanion unlock{.id = QStringLiteral("m1"), .tier = 2, .syncedAt = std::nullopt};
    const ColumnValues map = columnMap(unlock);
    // Three of the record's seven fields are given, counting the null one. This has to be an
    // ASSERT because the lines below index the list. The map's keys are SQL names such as
    // synced_at, while the text form uses field names such as syncedAt.
    ASSERT_EQ(map.size(), 3);
    EXPECT_EQ(map[0], (std::pair<QString, SqlValue>(QStringLiteral("id"), QStringLiteral("m1"))));
    EXPECT_EQ(map[1], (std::pair<QString, SqlValue>(QStringLiteral("tier"), qint64(2))));
    EXPECT_EQ(map[2], (std::pair<QString, SqlValue>(QStringLiteral("synced_at"), SqlValue())));
    EXPECT_EQ(toString(unlock), QStringLiteral("MedalUnlocksCompanion(id: m1, profileId: absent, medalId: absent, "
                                               "tier: 2, unlockedAt: absent, syncedAt: null, rowid: absent)"));
}

TEST(WriteRecords, BatchesGroupRecordsThatGiveTheSameColumns)
{
    QList<SamplesCompanion> samples;
    // Samples 0 to 2 give the same columns, with power 200, 200 and null. Sample 3 adds
    // intervalIndex, so it needs SQL of its own and lands in a second batch.
    for (qint64 i = 0; i < 4; ++i) {
        auto s = SamplesCompanion::forInsert(QStringLiteral("s1"), i, fromUnixSeconds(100 + i));
        s.power = i < 2 ? std::optional<qint64>(200) : std::nullopt; // given value or given null: same shape
        if (i == 3)
            s.intervalIndex = 1;
        samples.append(s);
    }
    const QList<SqlBatch> batches = insertBatches(samples);
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0].rows.size(), 3);
    // The third row comes from i = 2: elapsed second 2, timestamp 100 + 2 = 102 and the null
    // power, which keeps its place so that the row still fits the shared SQL.
    EXPECT_EQ(batches[0].rows[2], (QList<SqlValue>{QStringLiteral("s1"), qint64(2), qint64(102), {}}));
    EXPECT_EQ(batches[1].rows.size(), 1);
    // intervalIndex is written to the column named bloque.
    EXPECT_TRUE(batches[1].sql.contains(QLatin1String("\"bloque\"")));

    samples[1].timestamp = std::nullopt;
    // One refused record stops the whole call, so the valid samples around it yield no batches
    // either.
    EXPECT_THROW(insertBatches(samples), InvalidDataException);
}

// GoogleTest builds a new fixture for each test, so each one gets its own directory and its own
// migrated database.
class StoredWritesTest : public ::testing::Test {
protected:
    void SetUp() override { schema::migrate(db); }

    // The row must exist already, since front() on an empty result is undefined.
    Profile stored(const QString& id = QStringLiteral("p1"))
    {
        return profileFromRow(db.select({QStringLiteral("SELECT * FROM profiles WHERE id = ?"), {id}}).front());
    }

    // dir must be declared before db: the database path is built from it, and members are
    // destroyed in reverse order, so the connection goes away before the directory is removed.
    QTemporaryDir dir;
    SqliteConnection db{dir.filePath(QStringLiteral("writes.sqlite"))};
};

TEST_F(StoredWritesTest, AnInsertLeavesOutWhatIsNotGivenAndStoresAGivenNull)
{
    ProfilesCompanion profile = profileNamed(QStringLiteral("Ana"));
    profile.weightKg = std::nullopt;
    db.execute(insertStatement(profile));
    const Profile row = stored();
    EXPECT_FALSE(row.focusMode) << "default 0";
    EXPECT_FALSE(row.isActive) << "default 0";
    // The weight was given as null and the kit colour was not given. Both read back as empty, so a
    // stored row cannot tell the two states apart.
    EXPECT_EQ(row.weightKg, std::nullopt);
    EXPECT_EQ(row.kitColor, std::nullopt);

    db.execute(insertStatement(SessionsCompanion::forInsert(
        QStringLiteral("s1"), fromUnixSeconds(1), fromUnixSeconds(1), QStringLiteral("p1"), fromUnixSeconds(1), 10)));
    const Session session = sessionFromRow(db.select({QStringLiteral("SELECT * FROM sessions")}).front());
    EXPECT_EQ(session.distanceMeters, 0.0);
    EXPECT_EQ(session.kilojoules, 0);
}

TEST_F(StoredWritesTest, AnUpdateWritesOnlyTheGivenColumns)
{
    ProfilesCompanion profile = profileNamed(QStringLiteral("Ana"));
    // These optional columns get values other than their defaults, so an update that reset a
    // column it was not given would show in the comparisons below.
    profile.weightKg = 70.0;
    profile.kitColor = 0xFF00FF00;
    profile.focusMode = true;
    db.execute(insertStatement(profile));
    const Profile before = stored();
    const SqlWhere byId{QStringLiteral("\"id\" = ?"), {QStringLiteral("p1")}};

    db.execute(updateStatement(ProfilesCompanion{.updatedAt = fromUnixSeconds(50)}, byId));
    // expected starts as the stored row and gathers each change in turn, so every comparison
    // covers the whole profile, including what the earlier updates wrote.
    Profile expected = before;
    expected.updatedAt = fromUnixSeconds(50);
    EXPECT_EQ(stored(), expected) << "only updated_at changed";

    db.execute(updateStatement(ProfilesCompanion{.name = QStringLiteral("Bea")}, byId));
    expected.name = QStringLiteral("Bea");
    EXPECT_EQ(stored(), expected) << "weight kept when not given";

    db.execute(updateStatement(ProfilesCompanion{.weightKg = std::nullopt}, byId));
    expected.weightKg.reset();
    EXPECT_EQ(stored(), expected) << "weight cleared when given null";
}

TEST_F(StoredWritesTest, AnUpsertOverwritesTheGivenColumnsAndKeepsTheRest)
{
    db.execute(insertStatement(profileNamed(QStringLiteral("Ana"))));
    auto first = SessionsCompanion::forInsert(QStringLiteral("s1"), fromUnixSeconds(1), fromUnixSeconds(1),
                                              QStringLiteral("p1"), fromUnixSeconds(1), 10);
    first.avgPower = 150;
    db.execute(upsertStatement(first));
    // Sets two columns that neither session record gives. If the upsert deleted the old row and
    // inserted a new one, as INSERT OR REPLACE does, 99 and 98 would be lost.
    db.execute({QStringLiteral("UPDATE sessions SET synced_at = 99, deleted_at = 98")});

    // The same id s1 causes the conflict. createdAt goes from 1 to 2, the duration from 10 to 20,
    // and the given null clears the power of 150.
    auto second = SessionsCompanion::forInsert(QStringLiteral("s1"), fromUnixSeconds(2), fromUnixSeconds(2),
                                               QStringLiteral("p1"), fromUnixSeconds(1), 20);
    second.avgPower = std::nullopt;
    db.execute(upsertStatement(second));

    const QList<SqlRow> rows = db.select({QStringLiteral("SELECT * FROM sessions")});
    ASSERT_EQ(rows.size(), 1);
    const Session session = sessionFromRow(rows.front());
    EXPECT_EQ(session.createdAt, fromUnixSeconds(2));
    EXPECT_EQ(session.durationSeconds, 20);
    EXPECT_EQ(session.avgPower, std::nullopt);
    EXPECT_EQ(session.syncedAt, fromUnixSeconds(99));
    EXPECT_EQ(session.deletedAt, fromUnixSeconds(98));
}

} // namespace
