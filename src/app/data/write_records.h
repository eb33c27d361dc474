#pragma once

#include "core/clock.h"
#include "data/record_fields.h"
#include "data/schema.h"
#include "data/slot.h"
#include "data/sql_value.h"
#include "data/table_rows.h"

#include <optional>

namespace kestrovel {

// Write records: one slot per column, in column order, then `rowid` (never given in this app). On insert a slot
// not given leaves its column out (its default or NULL); on update it keeps the stored value. Every insert and
// update passes the table's integrity check first, so a refused write never reaches SQLite.

struct ProfilesCompanion {
    Slot<QString> id;
    Slot<WallTime> createdAt;
    Slot<WallTime> updatedAt;
    Slot<WallTime> deletedAt;
    Slot<QString> name;
    Slot<qint64> ftpWatts;
    Slot<double> weightKg;
    Slot<WallTime> birthDate;
    Slot<qint64> kitColor;
    Slot<bool> focusMode;
    Slot<bool> isActive;
    Slot<qint64> rowid;

    // The insert form: the NOT NULL columns without a default; every other slot can be set afterwards.
    static ProfilesCompanion forInsert(QString id, WallTime createdAt, WallTime updatedAt, QString name,
                                       qint64 ftpWatts);

    static const TableDef& table() { return schema::profiles(); }
    static QString recordName() { return QStringLiteral("ProfilesCompanion"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachProfilesField(r, f);
    }
    bool operator==(const ProfilesCompanion&) const = default;
};

struct SessionsCompanion {
    Slot<QString> id;
    Slot<WallTime> createdAt;
    Slot<WallTime> updatedAt;
    Slot<WallTime> deletedAt;
    Slot<QString> profileId;
    Slot<QString> workoutName;
    Slot<WallTime> startedAt;
    Slot<qint64> durationSeconds;
    Slot<qint64> ftpWatts;
    Slot<qint64> avgPower;
    Slot<qint64> maxPower;
    Slot<qint64> normalizedPower;
    Slot<qint64> avgCadence;
    Slot<qint64> avgHeartRate;
    Slot<qint64> maxHeartRate;
    Slot<double> distanceMeters;
    Slot<qint64> kilojoules;
    Slot<qint64> tss;
    Slot<WallTime> syncedAt;
    Slot<qint64> rowid;

    static SessionsCompanion forInsert(QString id, WallTime createdAt, WallTime updatedAt, QString profileId,
                                       WallTime startedAt, qint64 durationSeconds);

    static const TableDef& table() { return schema::sessions(); }
    static QString recordName() { return QStringLiteral("SessionsCompanion"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachSessionsField(r, f);
    }
    bool operator==(const SessionsCompanion&) const = default;
};

struct SamplesCompanion {
    Slot<QString> sessionId;
    Slot<qint64> elapsedSeconds;
    Slot<WallTime> timestamp;
    Slot<qint64> power;
    Slot<qint64> cadence;
    Slot<qint64> heartRate;
    Slot<double> speedKmh;
    Slot<double> distanceMeters;
    Slot<qint64> targetWatts;
    Slot<qint64> intervalIndex;
    Slot<qint64> rowid;

    static SamplesCompanion forInsert(QString sessionId, qint64 elapsedSeconds, WallTime timestamp);

    static const TableDef& table() { return schema::samples(); }
    static QString recordName() { return QStringLiteral("SamplesCompanion"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachSamplesField(r, f);
    }
    bool operator==(const SamplesCompanion&) const = default;
};

struct MedalUnlocksCompanion {
    Slot<QString> id;
    Slot<QString> profileId;
    Slot<QString> medalId;
    Slot<qint64> tier;
    Slot<WallTime> unlockedAt;
    Slot<WallTime> syncedAt;
    Slot<qint64> rowid;

    static MedalUnlocksCompanion forInsert(QString id, QString profileId, QString medalId, qint64 tier,
                                           WallTime unlockedAt);

    static const TableDef& table() { return schema::medalUnlocks(); }
    static QString recordName() { return QStringLiteral("MedalUnlocksCompanion"); }
    template <typename Self, typename F>
    static void forEachField(Self& r, F&& f)
    {
        forEachMedalUnlocksField(r, f);
    }
    bool operator==(const MedalUnlocksCompanion&) const = default;
};

template <typename C>
concept WriteRecord = TableRecord<C> && requires(const C& record)
{
    {
        record.rowid
        } -> std::convertible_to<Slot<qint64>>;
};

enum class WriteMode { Insert, Update };

struct ColumnRefusal {
    QString field;
    QString reason;

    bool operator==(const ColumnRefusal&) const = default;
};

// A write record's slots as SQL values, whatever its table: nothing for a slot not given, a NULL value for a
// given null.
struct WriteColumns {
    const TableDef* table = nullptr;
    QList<std::optional<SqlValue>> values; // one per column of the table
    std::optional<SqlValue> rowid;
};

template <WriteRecord C>
WriteColumns writeColumns(const C& record)
{
    WriteColumns columns{.table = &C::table()};
    columns.values.reserve(C::table().columns.size());
    C::forEachField(record, [&](const auto& slot) {
        columns.values.append(slot.isGiven() ? std::optional<SqlValue>(fields::toSql(slot.value())) : std::nullopt);
    });
    if (record.rowid.isGiven())
        columns.rowid = fields::toSql(record.rowid.value());
    return columns;
}

// The integrity check, column by column in column order: a given null in a NOT NULL column, a text outside its
// length bounds (UTF-16 code units) and a real that is not finite are refused; in insert mode so is every column
// that the insert form demands but the record does not give.
QList<ColumnRefusal> integrityCheck(const WriteColumns& columns, WriteMode mode);
template <WriteRecord C>
QList<ColumnRefusal> integrityCheck(const C& record, WriteMode mode)
{
    return integrityCheck(writeColumns(record), mode);
}
// Throws InvalidDataException listing every refusal, one line per column.
void checkIntegrity(const WriteColumns& columns, WriteMode mode);

// Exactly the given slots, a given null included.
ColumnValues columnMap(const WriteColumns& columns);
template <WriteRecord C>
ColumnValues columnMap(const C& record)
{
    return columnMap(writeColumns(record));
}

// "ProfilesCompanion(id: …, …, rowid: absent)"; a slot not given reads "absent", a given null "null".
template <WriteRecord C>
QString toString(const C& record)
{
    return fields::recordText(record, QStringLiteral("rowid: ") + fields::text(record.rowid));
}

// Statements from write records, each after the integrity check (which throws InvalidDataException).
// INSERT of the given columns.
SqlStatement insertStatement(const WriteColumns& columns);
// UPDATE of the given columns on the rows that `where` selects (every row when its text is empty).
SqlStatement updateStatement(const WriteColumns& columns, const SqlWhere& where);
// Insert, or on a clash of the primary key overwrite the given columns of the stored row from the table alias
// "excluded" (the row that was to be inserted).
SqlStatement upsertStatement(const WriteColumns& columns);
// One batch per run of records that give the same columns (normally one batch).
QList<SqlBatch> insertBatches(const QList<WriteColumns>& records);

template <WriteRecord C>
SqlStatement insertStatement(const C& record)
{
    return insertStatement(writeColumns(record));
}
template <WriteRecord C>
SqlStatement updateStatement(const C& record, const SqlWhere& where)
{
    return updateStatement(writeColumns(record), where);
}
template <WriteRecord C>
SqlStatement upsertStatement(const C& record)
{
    return upsertStatement(writeColumns(record));
}
template <WriteRecord C>
QList<SqlBatch> insertBatches(const QList<C>& records)
{
    QList<WriteColumns> columns;
    columns.reserve(records.size());
    for (const C& record : records)
        columns.append(writeColumns(record));
    return insertBatches(columns);
}

} // namespace kestrovel
