/*
 * Builds checked SQL statements from write records. The slots arrive as WriteColumns, pass
 * checkIntegrity(), and are reduced by givenColumns() to parallel lists of names, values and
 * definitions, from which the SQL text and its arguments are made. Values are always bound through
 * "?" marks and never written into the text. Since both come from the same walk in column order,
 * with rowid last, marks and arguments line up.
 */
#include "data/write_records.h"

#include <cmath>

namespace kestrovel {

// Slots not named here keep their default state for the caller to fill. The initialisers have to
// follow the declaration order of the struct, as C++ demands.
ProfilesCompanion ProfilesCompanion::forInsert(QString id, WallTime createdAt, WallTime updatedAt, QString name,
                                               qint64 ftpWatts)
{
    return {.id = std::move(id),
            .createdAt = createdAt,
            .updatedAt = updatedAt,
            .name = std::move(name),
            .ftpWatts = ftpWatts};
}

SessionsCompanion SessionsCompanion::forInsert(QString id, WallTime createdAt, WallTime updatedAt, QString profileId,
                                               WallTime startedAt, qint64 durationSeconds)
{
    return {.id = std::move(id),
            .createdAt = createdAt,
            .updatedAt = updatedAt,
            .profileId = std::move(profileId),
            .startedAt = startedAt,
            .durationSeconds = durationSeconds};
}

SamplesCompanion SamplesCompanion::forInsert(QString sessionId, qint64 elapsedSeconds, WallTime timestamp)
{
    return {.sessionId = std::move(sessionId), .elapsedSeconds = elapsedSeconds, .timestamp = timestamp};
}

MedalUnlocksCompanion MedalUnlocksCompanion::forInsert(QString id, QString profileId, QString medalId, qint64 tier,
                                                       WallTime unlockedAt)
{
    return {.id = std::move(id),
            .profileId = std::move(profileId),
            .medalId = std::move(medalId),
            .tier = tier,
            .unlockedAt = unlockedAt};
}

namespace {

// Gives the reason a value may not be stored in the column, or nothing when it may. Null is
// settled first, so the later tests see only real values.
std::optional<QString> refusalOf(const ColumnDef& column, const SqlValue& value)
{
    if (isSqlNull(value))
        return column.nullable ? std::nullopt : std::optional(QStringLiteral("Must not be null."));
    if (const auto* text = std::get_if<QString>(&value)) {
        const qsizetype length = text->size(); // UTF-16 code units
        // A negative bound means no limit, and the bounds themselves are allowed: with minLength 1
        // an empty text is refused (0 < 1) and one character passes.
        if (column.minLength >= 0 && length < column.minLength)
            return QStringLiteral("Must at least be %1 characters long.").arg(column.minLength);
        if (column.maxLength >= 0 && length > column.maxLength)
            return QStringLiteral("Must at most be %1 characters long.").arg(column.maxLength);
    }
    // SQLite would store NaN as NULL; an infinity is no measurement either.
    if (const auto* real = std::get_if<double>(&value); real && !std::isfinite(*real))
        return QStringLiteral("Must be a finite number, not %1.").arg(sqlValueText(value));
    return std::nullopt;
}

QString quoted(const char* name)
{
    return QStringLiteral("\"%1\"").arg(QLatin1StringView(name));
}

// The three lists run in parallel: index i means the same column in each, so they must grow
// together.
struct GivenColumns {
    QStringList names; // quoted
    QList<SqlValue> values;
    QList<const ColumnDef*> defs; // nullptr for rowid
};

GivenColumns givenColumns(const WriteColumns& columns)
{
    GivenColumns given;
    for (qsizetype i = 0; i < columns.values.size(); ++i) {
        // An empty optional is a slot not given. A given null is a filled optional holding a null
        // value, so it passes on and is written.
        if (!columns.values[i])
            continue;
        const ColumnDef& def = columns.table->columns[i];
        given.names.append(quoted(def.name));
        given.values.append(*columns.values[i]);
        given.defs.append(&def);
    }
    if (columns.rowid) {
        given.names.append(QStringLiteral("rowid"));
        given.values.append(*columns.rowid);
        given.defs.append(nullptr);
    }
    return given;
}

QString insertSql(const WriteColumns& columns, const GivenColumns& given)
{
    const QString table = quoted(columns.table->name);
    // SQLite does not accept an empty column list, so a record that gives nothing needs this form,
    // which has no marks and no arguments.
    if (given.names.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
    QStringList marks(given.names.size(), QStringLiteral("?"));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, given.names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

} // namespace

// Collects all refusals rather than stopping at the first, with at most one per column. The rowid
// is not checked.
QList<ColumnRefusal> integrityCheck(const WriteColumns& columns, WriteMode mode)
{
    // Slots are matched to columns by index alone, so both lists must have the same length.
    Q_ASSERT(columns.table && columns.values.size() == columns.table->columns.size());
    QList<ColumnRefusal> refusals;
    for (qsizetype i = 0; i < columns.values.size(); ++i) {
        const ColumnDef& column = columns.table->columns[i];
        if (const auto& value = columns.values[i]) {
            // Reached for given values in both modes, so an update cannot set a NOT NULL column to
            // null either. A missing slot matters only on insert.
            if (auto reason = refusalOf(column, *value))
                refusals.append({QString::fromLatin1(column.field), *reason});
        } else if (mode == WriteMode::Insert && column.demandedOnInsert()) {
            refusals.append({QString::fromLatin1(column.field), QStringLiteral("Is required, but was not given.")});
        }
    }
    return refusals;
}

void checkIntegrity(const WriteColumns& columns, WriteMode mode)
{
    const QList<ColumnRefusal> refusals = integrityCheck(columns, mode);
    if (refusals.isEmpty())
        return;
    QStringList lines;
    for (const ColumnRefusal& refusal : refusals)
        lines.append(refusal.field + QStringLiteral(": ") + refusal.reason);
    throw InvalidDataException(QString::fromLatin1(columns.table->name), lines);
}

// Keeps given nulls, unlike the row records' overload, which drops them for nullable columns.
// Names are left unquoted here.
ColumnValues columnMap(const WriteColumns& columns)
{
    ColumnValues map;
    for (qsizetype i = 0; i < columns.values.size(); ++i) {
        if (columns.values[i])
            map.append({QString::fromLatin1(columns.table->columns[i].name), *columns.values[i]});
    }
    if (columns.rowid)
        map.append({QStringLiteral("rowid"), *columns.rowid});
    return map;
}

SqlStatement insertStatement(const WriteColumns& columns)
{
    checkIntegrity(columns, WriteMode::Insert);
    GivenColumns given = givenColumns(columns);
    // Braced initialisers are evaluated left to right, so the text is built before the values are
    // moved out.
    return {insertSql(columns, given), std::move(given.values)};
}

SqlStatement updateStatement(const WriteColumns& columns, const SqlWhere& where)
{
    checkIntegrity(columns, WriteMode::Update);
    GivenColumns given = givenColumns(columns);
    // SET needs at least one assignment. A given rowid alone is enough to pass.
    if (given.names.isEmpty()) {
        throw InvalidDataException(QString::fromLatin1(columns.table->name),
                                   {QStringLiteral("An update must give at least one column.")});
    }
    QStringList assignments;
    for (const QString& name : std::as_const(given.names))
        assignments.append(name + QStringLiteral(" = ?"));
    QString sql
        = QStringLiteral("UPDATE %1 SET %2").arg(quoted(columns.table->name), assignments.join(QStringLiteral(", ")));
    if (!where.sql.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.sql;
    // The SET marks come before those of the WHERE text, so the arguments follow in that order:
    // two columns and one condition argument bind as 1, 2, then 3.
    return {sql, given.values + where.args};
}

// An insert with a conflict clause on the primary key. Insert-mode checks apply even when the row
// exists, so the demanded columns must be given for an overwrite too.
SqlStatement upsertStatement(const WriteColumns& columns)
{
    checkIntegrity(columns, WriteMode::Insert);
    GivenColumns given = givenColumns(columns);
    const QList<const char*>& key = columns.table->primaryKey;
    QStringList keyNames;
    for (const char* name : key)
        keyNames.append(quoted(name));
    QStringList assignments;
    for (qsizetype i = 0; i < given.names.size(); ++i) {
        const ColumnDef* def = given.defs[i];
        // Names are compared by content, since equal names may lie at different addresses. The
        // rowid has no definition and so is never overwritten.
        const bool inKey
            = def && std::any_of(key.begin(), key.end(), [def](const char* k) { return qstrcmp(k, def->name) == 0; });
        if (def && !inKey)
            assignments.append(QStringLiteral("%1 = excluded.%1").arg(given.names[i]));
    }
    QString sql = insertSql(columns, given)
                + QStringLiteral(" ON CONFLICT (%1) DO ").arg(keyNames.join(QStringLiteral(", ")));
    // With id as the key, giving id and tier yields UPDATE SET "tier" = excluded."tier". Giving
    // only key columns leaves nothing to assign, so a clash keeps the stored row.
    sql += assignments.isEmpty() ? QStringLiteral("NOTHING")
                                 : QStringLiteral("UPDATE SET ") + assignments.join(QStringLiteral(", "));
    return {sql, std::move(given.values)};
}

// Groups neighbouring records that share table and given columns, keeping their order. Shapes A,
// A, B, A make three batches of 2, 1 and 1 rows, because an earlier batch is never reopened. One
// refused record throws, and no batch is returned.
QList<SqlBatch> insertBatches(const QList<WriteColumns>& records)
{
    QList<SqlBatch> batches;
    const TableDef* table = nullptr;
    QList<bool> shape;
    QList<bool> given;
    for (const WriteColumns& columns : records) {
        checkIntegrity(columns, WriteMode::Insert);
        // Records which slots are given, with rowid as the last entry. A given null counts as
        // given, so it does not split a batch.
        given.clear();
        QList<SqlValue> values;
        values.reserve(columns.values.size() + 1);
        for (const auto& value : columns.values) {
            given.append(value.has_value());
            if (value)
                values.append(*value);
        }
        given.append(columns.rowid.has_value());
        if (columns.rowid)
            values.append(*columns.rowid);
        if (batches.isEmpty() || columns.table != table || given != shape) {
            batches.append({insertSql(columns, givenColumns(columns)), {}});
            table = columns.table;
            shape = given;
        }
        // Values were gathered in the order givenColumns() uses, so each row fits the marks of the
        // batch's statement.
        batches.back().rows.append(std::move(values));
    }
    return batches;
}

} // namespace kestrovel
