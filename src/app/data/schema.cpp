/*
 * Describes the database layout as data and builds the table SQL from it, so that creating,
 * upgrading and reading a file rest on one description. The make functions fill one TableDef per
 * table, and the handles give out that single static copy. migrate reads the stored version, runs
 * the creation or upgrade steps in a transaction, then turns foreign keys on. Column order in a
 * TableDef matters beyond the SQL, because forEachColumn pairs columns with record fields by
 * position.
 */
#include "data/schema.h"

#include "data/sql_value.h"
#include "data/sqlite_connection.h"

namespace kestrovel {

SqlType ColumnDef::sqlType() const
{
    switch (kind) {
    case ValueKind::Text:
        return SqlType::Text;
    case ValueKind::Real:
        return SqlType::Real;
    case ValueKind::Integer:
    case ValueKind::Flag:
    case ValueKind::Time:
        break;
    }
    return SqlType::Integer;
}

// For is_active this gives "is_active" INTEGER NOT NULL DEFAULT 0 CHECK ("is_active" IN (0, 1)).
// The length rule is not part of the SQL, so SQLite does not enforce it.
QString ColumnDef::definition() const
{
    // Indexed by SqlType, so the order has to follow that enum: Text 0, Integer 1, Real 2.
    static const char* const typeNames[] = {"TEXT", "INTEGER", "REAL"};
    QString text = QStringLiteral("\"%1\" %2 %3")
                       .arg(QLatin1StringView(name), QLatin1StringView(typeNames[int(sqlType())]),
                            nullable ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"));
    if (defaultValue)
        text += QStringLiteral(" DEFAULT ") + QLatin1StringView(defaultValue);
    if (constraint)
        text += QLatin1Char(' ') + QLatin1StringView(constraint);
    return text;
}

qsizetype TableDef::indexOf(QStringView column) const
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (column == QLatin1StringView(columns[i].name))
            return i;
    }
    return -1;
}

const ColumnDef& TableDef::column(QStringView name) const
{
    const qsizetype i = indexOf(name);
    // The name has to be a column of this table: the -1 of a failed search is no valid index, and
    // the assertion catches it only in builds that keep assertions.
    Q_ASSERT_X(i >= 0, "TableDef::column", "no such column");
    return columns[i];
}

namespace {

QString quotedList(const QList<const char*>& names)
{
    QStringList quoted;
    for (const char* name : names)
        quoted.append(QStringLiteral("\"%1\"").arg(QLatin1StringView(name)));
    return quoted.join(QStringLiteral(", "));
}

} // namespace

QString TableDef::createSql() const
{
    QStringList parts;
    for (const ColumnDef& c : columns)
        parts.append(c.definition());
    // SQLite wants table constraints after the last column definition. For medal_unlocks the list
    // ends in PRIMARY KEY ("id"), UNIQUE ("profile_id", "medal_id", "tier").
    if (!primaryKey.isEmpty())
        parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(quotedList(primaryKey)));
    if (!uniqueKey.isEmpty())
        parts.append(QStringLiteral("UNIQUE (%1)").arg(quotedList(uniqueKey)));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2)")
        .arg(QLatin1StringView(name), parts.join(QStringLiteral(", ")));
}

// Uses the same definition as createSql, so an added column gets the type, default and constraint
// it has in a new file. SQLite adds a NOT NULL column only when it has a non-NULL default.
QString TableDef::addColumnSql(QStringView columnName) const
{
    return QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2")
        .arg(QLatin1StringView(name), column(columnName).definition());
}

namespace schema {

namespace {

ColumnDef textColumn(const char* name, const char* field)
{
    return {.name = name, .field = field, .kind = ValueKind::Text};
}

ColumnDef integerColumn(const char* name, const char* field)
{
    return {.name = name, .field = field, .kind = ValueKind::Integer};
}

ColumnDef realColumn(const char* name, const char* field)
{
    return {.name = name, .field = field, .kind = ValueKind::Real};
}

ColumnDef timeColumn(const char* name, const char* field)
{
    return {.name = name, .field = field, .kind = ValueKind::Time};
}

ColumnDef nullable(ColumnDef c)
{
    c.nullable = true;
    return c;
}

ColumnDef flagColumn(const char* name, const char* field, const char* check)
{
    // The default makes demandedOnInsert() false, so an insert may leave a flag out and gets 0.
    return {.name = name, .field = field, .kind = ValueKind::Flag, .defaultValue = "0", .constraint = check};
}

// The four columns that profiles and sessions share.
QList<ColumnDef> syncable()
{
    return {textColumn("id", "id"), timeColumn("created_at", "createdAt"), timeColumn("updated_at", "updatedAt"),
            nullable(timeColumn("deleted_at", "deletedAt"))};
}

TableDef makeProfiles()
{
    TableDef t{.name = "profiles", .recordName = "Profile", .columns = syncable(), .primaryKey = {"id"}};
    ColumnDef name = textColumn("name", "name");
    name.minLength = 1;
    name.maxLength = 60;
    t.columns << name << integerColumn("ftp_watts", "ftpWatts") << nullable(realColumn("weight_kg", "weightKg"))
              << nullable(timeColumn("birth_date", "birthDate")) << nullable(integerColumn("color_ropa", "colorRopa"))
              << flagColumn("modo_focus", "modoFocus", "CHECK (\"modo_focus\" IN (0, 1))")
              << flagColumn("is_active", "isActive", "CHECK (\"is_active\" IN (0, 1))");
    return t;
}

TableDef makeSessions()
{
    TableDef t{.name = "sessions", .recordName = "Session", .columns = syncable(), .primaryKey = {"id"}};
    ColumnDef profile = textColumn("profile_id", "profileId");
    // There is no ON DELETE action, so with foreign keys on SQLite refuses to delete a profile row
    // that sessions still point to.
    profile.constraint = "REFERENCES profiles (id)";
    ColumnDef distance = realColumn("distance_meters", "distanceMeters");
    distance.defaultValue = "0.0";
    ColumnDef kilojoules = integerColumn("kilojoules", "kilojoules");
    kilojoules.defaultValue = "0";
    t.columns << profile << nullable(textColumn("workout_name", "workoutName")) << timeColumn("started_at", "startedAt")
              << integerColumn("duration_seconds", "durationSeconds")
              << nullable(integerColumn("ftp_watts", "ftpWatts")) << nullable(integerColumn("avg_power", "avgPower"))
              << nullable(integerColumn("max_power", "maxPower"))
              << nullable(integerColumn("normalized_power", "normalizedPower"))
              << nullable(integerColumn("avg_cadence", "avgCadence"))
              << nullable(integerColumn("avg_heart_rate", "avgHeartRate"))
              << nullable(integerColumn("max_heart_rate", "maxHeartRate")) << distance << kilojoules
              << nullable(integerColumn("tss", "tss")) << nullable(timeColumn("synced_at", "syncedAt"));
    return t;
}

TableDef makeSamples()
{
    // The key allows one sample per ride and whole second: readings at 12.2 s and 12.7 s are both
    // stored as 12 and would clash.
    TableDef t{.name = "samples", .recordName = "Sample", .primaryKey = {"session_id", "elapsed_seconds"}};
    ColumnDef session = textColumn("session_id", "sessionId");
    // Deleting a session row deletes its samples too, but only on a connection with foreign keys
    // on.
    session.constraint = "REFERENCES sessions (id) ON DELETE CASCADE";
    t.columns << session << integerColumn("elapsed_seconds", "elapsedSeconds") << timeColumn("timestamp", "timestamp")
              << nullable(integerColumn("power", "power")) << nullable(integerColumn("cadence", "cadence"))
              << nullable(integerColumn("heart_rate", "heartRate")) << nullable(realColumn("speed_kmh", "speedKmh"))
              << nullable(realColumn("distance_meters", "distanceMeters"))
              << nullable(integerColumn("target_watts", "targetWatts")) << nullable(integerColumn("bloque", "bloque"));
    return t;
}

// The unique key allows one row per profile, medal and tier, whatever its id. None of the three
// columns is nullable, which matters because SQLite treats NULLs in a unique key as different from
// each other.
TableDef makeMedalUnlocks()
{
    TableDef t{.name = "medal_unlocks",
               .recordName = "MedalUnlock",
               .primaryKey = {"id"},
               .uniqueKey = {"profile_id", "medal_id", "tier"}};
    ColumnDef profile = textColumn("profile_id", "profileId");
    profile.constraint = "REFERENCES profiles (id)";
    t.columns << textColumn("id", "id") << profile << textColumn("medal_id", "medalId") << integerColumn("tier", "tier")
              << timeColumn("unlocked_at", "unlockedAt") << nullable(timeColumn("synced_at", "syncedAt"));
    return t;
}

} // namespace

const TableDef& profiles()
{
    // Built on the first call and kept until the program ends, so the handle works during static
    // initialisation and the pointers in tables() stay valid.
    static const TableDef t = makeProfiles();
    return t;
}

const TableDef& sessions()
{
    static const TableDef t = makeSessions();
    return t;
}

const TableDef& samples()
{
    static const TableDef t = makeSamples();
    return t;
}

const TableDef& medalUnlocks()
{
    static const TableDef t = makeMedalUnlocks();
    return t;
}

const std::array<const TableDef*, 4>& tables()
{
    // Parents come before the tables that refer to them: sessions points to profiles, and samples
    // to sessions.
    static const std::array<const TableDef*, 4> all{&profiles(), &sessions(), &samples(), &medalUnlocks()};
    return all;
}

const std::array<const char*, 2>& indexStatements()
{
    // The column names are written out here, not taken from the definitions, so a rename has to be
    // made in both places.
    static const std::array<const char*, 2> statements{
        "CREATE INDEX IF NOT EXISTS idx_samples_session ON samples (session_id, elapsed_seconds)",
        "CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions (profile_id, started_at)"};
    return statements;
}

void Migration::onCreate(SqliteConnection& connection) const
{
    for (const TableDef* table : tables())
        connection.exec(table->createSql());
    for (const char* statement : indexStatements())
        connection.exec(QLatin1StringView(statement));
}

void Migration::onUpgrade(SqliteConnection& connection, int from, int to) const
{
    Q_ASSERT(to == schemaVersion);
    Q_UNUSED(to);
    // Each step tests the starting version on its own, so a file runs every step above it: from
    // version 4 it gets modo_focus, then medal_unlocks.
    if (from < 2)
        connection.exec(sessions().addColumnSql(u"synced_at"));
    if (from < 3)
        connection.exec(samples().addColumnSql(u"bloque"));
    // SQLite appends an added column at the end of the table, so here color_ropa follows
    // is_active, while in a new file it comes before it.
    if (from < 4)
        connection.exec(profiles().addColumnSql(u"color_ropa"));
    if (from < 5)
        connection.exec(profiles().addColumnSql(u"modo_focus"));
    // This creates the table as it is defined now, not as it was in version 6. A later step that
    // adds a column to medal_unlocks would therefore fail on a file that has just passed through
    // here, as the column would already exist.
    if (from < 6)
        connection.exec(medalUnlocks().createSql());
}

void Migration::beforeOpen(SqliteConnection& connection) const
{
    // SQLite keeps this setting per connection, not in the file, so it is needed on every open;
    // without it the REFERENCES clauses may go unenforced.
    connection.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

const Migration& migration()
{
    static const Migration m;
    return m;
}

namespace {

void refuseUnknownVersion(int stored)
{
    // Versions 0 to 6 pass; 0 is what SQLite reports for a file whose version was never set.
    if (stored < 0 || stored > schemaVersion) {
        throw DatabaseException(QStringLiteral("The database file has schema version %1, but this app reads "
                                               "versions up to %2; the file was left unchanged.")
                                    .arg(stored)
                                    .arg(schemaVersion));
    }
}

} // namespace

void migrate(SqliteConnection& connection)
{
    const Migration& steps = migration();
    const int stored = connection.userVersion();
    refuseUnknownVersion(stored);
    // A file that is already current skips the transaction, so an ordinary open takes no write
    // lock here.
    if (stored != schemaVersion) {
        // The steps and the new version land together, so a failing step leaves the file as it was and the
        // next open starts again from the same version.
        connection.transaction([&] {
            // Read again under the write lock: another process may have upgraded the file meanwhile.
            const int current = connection.userVersion();
            refuseUnknownVersion(current);
            // This leaves only the lambda; the before-open step below still runs.
            if (current == schemaVersion)
                return;
            if (current == 0)
                steps.onCreate(connection);
            else
                steps.onUpgrade(connection, current, schemaVersion);
            connection.setUserVersion(schemaVersion);
        });
    }
    // Has to stay outside the transaction, because SQLite ignores a change of foreign_keys while
    // one is open.
    steps.beforeOpen(connection);
}

} // namespace schema

} // namespace kestrovel
