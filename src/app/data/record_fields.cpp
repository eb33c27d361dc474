/*
 * Converts record field values to text and JSON, and SQL values back to typed fields. The optional
 * templates in the header deal with absence and pass the inner value on to the overloads here.
 * Each read turns down NULL, then checks which kind the value really holds, and reports a mismatch
 * as a DatabaseException naming the table and column. Integer, flag and time fields share one
 * checked path through integerOf.
 */
#include "data/record_fields.h"

#include "core/local_time.h"

#include <QDateTime>

namespace kestrovel::fields {

QString text(const QString& v)
{
    return v;
}

QString text(qint64 v)
{
    return QString::number(v);
}

QString text(double v)
{
    // The shortest digits that read back as the same double, so 0.1 gives "0.1".
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString text(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

QString text(WallTime v)
{
    return toLocalDateTime(v).toString(Qt::ISODateWithMs);
}

nlohmann::ordered_json json(const QString& v)
{
    return v.toStdString();
}

nlohmann::ordered_json json(qint64 v)
{
    return v;
}

nlohmann::ordered_json json(double v)
{
    return v;
}

nlohmann::ordered_json json(bool v)
{
    return v;
}

nlohmann::ordered_json json(WallTime v)
{
    // Floor rounds towards the past before 1970 as well: -1.5 ms becomes -2, where a plain
    // duration cast would give -1.
    return qint64(std::chrono::floor<Millis>(v).time_since_epoch().count());
}

namespace {

[[noreturn]] void refuse(const TableDef& table, const ColumnDef& column, const QString& reason)
{
    // All parts go in by one arg call, so a "%1" inside the reason, which can carry the text of a
    // stored value, is not taken for a placeholder.
    throw DatabaseException(
        QStringLiteral("%1.%2: %3").arg(QLatin1StringView(table.name), QLatin1StringView(column.name), reason));
}

void refuseNull(const SqlValue& v, const TableDef& table, const ColumnDef& column)
{
    if (isSqlNull(v))
        refuse(table, column, QStringLiteral("NULL in a NOT NULL column"));
}

[[noreturn]] void refuseKind(const SqlValue& v, const TableDef& table, const ColumnDef& column, const char* wanted)
{
    refuse(table, column, QStringLiteral("expected %1, found %2").arg(QLatin1StringView(wanted), sqlValueText(v)));
}

qint64 integerOf(const SqlValue& v, const TableDef& table, const ColumnDef& column)
{
    refuseNull(v, table, column);
    if (const auto* n = std::get_if<qint64>(&v))
        return *n;
    refuseKind(v, table, column, "an integer");
}

} // namespace

void read(const SqlValue& v, QString& out, const TableDef& table, const ColumnDef& column)
{
    refuseNull(v, table, column);
    if (const auto* s = std::get_if<QString>(&v)) {
        out = *s;
        return;
    }
    refuseKind(v, table, column, "a text");
}

void read(const SqlValue& v, qint64& out, const TableDef& table, const ColumnDef& column)
{
    out = integerOf(v, table, column);
}

void read(const SqlValue& v, double& out, const TableDef& table, const ColumnDef& column)
{
    refuseNull(v, table, column);
    if (const auto* r = std::get_if<double>(&v)) {
        out = *r;
        return;
    }
    // A REAL column converts whole numbers on store, but a file written elsewhere may still hold one.
    if (const auto* n = std::get_if<qint64>(&v)) {
        out = double(*n);
        return;
    }
    refuseKind(v, table, column, "a real number");
}

void read(const SqlValue& v, bool& out, const TableDef& table, const ColumnDef& column)
{
    // Any non-zero integer reads as true, so 2 counts the same as 1.
    out = integerOf(v, table, column) != 0;
}

void read(const SqlValue& v, WallTime& out, const TableDef& table, const ColumnDef& column)
{
    out = fromUnixSeconds(integerOf(v, table, column));
}

} // namespace kestrovel::fields
