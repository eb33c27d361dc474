/*
 * Turns the four row records into SQL column lists, JSON, text and hashes, and builds them from
 * result rows. The public functions are thin overloads that fix the record type. Reading, column
 * lists, JSON and hashing go through the templates below, while toString() hands the record
 * straight to fields::recordText(). No state is kept between calls.
 */
#include "data/table_rows.h"

#include "data/record_fields.h"

namespace kestrovel {

namespace {

// Walks the record's columns and fills each field in place. The first column that cannot be read
// throws, so a half-filled record never reaches the caller.
template <TableRecord R>
R readRow(const SqlRow& row)
{
    R record;
    fields::forEachColumn<R>(record, [&](const ColumnDef& column, auto& field) {
        // Tested before the read so that a result lacking the column is reported by table and
        // column name, apart from a column that is there but holds NULL.
        if (!row.contains(QLatin1StringView(column.name))) {
            throw DatabaseException(QStringLiteral("The result has no column %1.%2")
                                        .arg(QLatin1StringView(R::table().name), QLatin1StringView(column.name)));
        }
        fields::read(row.value(QLatin1StringView(column.name)), field, R::table(), column);
    });
    return record;
}

template <TableRecord R>
ColumnValues rowColumns(const R& record)
{
    ColumnValues values;
    fields::forEachColumn<R>(record, [&](const ColumnDef& column, const auto& field) {
        SqlValue value = fields::toSql(field);
        // Only a null in a nullable column is left out: a Session without tss gets no pair for it.
        // A null in a NOT NULL column would stay in the list.
        if (!column.nullable || !isSqlNull(value))
            values.append({QString::fromLatin1(column.name), std::move(value)});
    });
    return values;
}

template <TableRecord R>
nlohmann::ordered_json rowJson(const R& record)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Keys are the field names, not the column names, and ordered_json keeps them in the order
    // they are added.
    fields::forEachColumn<R>(
        record, [&](const ColumnDef& column, const auto& field) { json[column.field] = fields::json(field); });
    return json;
}

template <TableRecord R>
size_t rowHash(const R& record, size_t seed)
{
    size_t h = seed;
    // Each result seeds the next field's hash, so the outcome depends on the field order as well
    // as the values.
    R::forEachField(record, [&](const auto& field) { h = fields::hash(field, h); });
    return h;
}

} // namespace

Profile profileFromRow(const SqlRow& row)
{
    return readRow<Profile>(row);
}

Session sessionFromRow(const SqlRow& row)
{
    return readRow<Session>(row);
}

Sample sampleFromRow(const SqlRow& row)
{
    return readRow<Sample>(row);
}

MedalUnlock medalUnlockFromRow(const SqlRow& row)
{
    return readRow<MedalUnlock>(row);
}

ColumnValues columnMap(const Profile& row)
{
    return rowColumns(row);
}

ColumnValues columnMap(const Session& row)
{
    return rowColumns(row);
}

ColumnValues columnMap(const Sample& row)
{
    return rowColumns(row);
}

ColumnValues columnMap(const MedalUnlock& row)
{
    return rowColumns(row);
}

QString toString(const Profile& row)
{
    return fields::recordText(row);
}

QString toString(const Session& row)
{
    return fields::recordText(row);
}

QString toString(const Sample& row)
{
    return fields::recordText(row);
}

QString toString(const MedalUnlock& row)
{
    return fields::recordText(row);
}

nlohmann::ordered_json toJson(const Profile& row)
{
    return rowJson(row);
}

nlohmann::ordered_json toJson(const Session& row)
{
    return rowJson(row);
}

nlohmann::ordered_json toJson(const Sample& row)
{
    return rowJson(row);
}

nlohmann::ordered_json toJson(const MedalUnlock& row)
{
    return rowJson(row);
}

size_t qHash(const Profile& row, size_t seed)
{
    return rowHash(row, seed);
}

size_t qHash(const Session& row, size_t seed)
{
    return rowHash(row, seed);
}

size_t qHash(const Sample& row, size_t seed)
{
    return rowHash(row, seed);
}

size_t qHash(const MedalUnlock& row, size_t seed)
{
    return rowHash(row, seed);
}

} // namespace kestrovel
