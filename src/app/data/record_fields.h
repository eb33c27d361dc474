#pragma once

// Conversions between record fields and SQL values, shared by the row records and the write records.
// Every record type lists its fields in column order with a static forEachField(self, f).

#include "core/clock.h"
#include "data/schema.h"
#include "data/slot.h"
#include "data/sql_value.h"

#include <QHashFunctions>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>

namespace kestrovel {

template <typename R>
concept TableRecord = requires
{
    {
        R::table()
        } -> std::same_as<const TableDef&>;
    {
        R::recordName()
        } -> std::convertible_to<QString>;
};

namespace fields {

// Field value to SQL value by the storage encoding: flags as 0 or 1, times as whole Unix seconds.
inline SqlValue toSql(const QString& v)
{
    return v;
}
inline SqlValue toSql(qint64 v)
{
    return v;
}
inline SqlValue toSql(double v)
{
    return v;
}
inline SqlValue toSql(bool v)
{
    return qint64(v ? 1 : 0);
}
inline SqlValue toSql(WallTime v)
{
    return toUnixSeconds(v);
}
template <typename T>
SqlValue toSql(const std::optional<T>& v)
{
    return v ? toSql(*v) : SqlValue{};
}

// Text form of one value: texts as they are, times in local ISO form, absent values as "null".
QString text(const QString& v);
QString text(qint64 v);
QString text(double v);
QString text(bool v);
QString text(WallTime v);
template <typename T>
QString text(const std::optional<T>& v)
{
    return v ? text(*v) : QStringLiteral("null");
}
template <typename T>
QString text(const Slot<T>& slot)
{
    return slot.isGiven() ? text(slot.value()) : QStringLiteral("absent");
}

// JSON form: times as integer milliseconds since the Unix epoch.
nlohmann::ordered_json json(const QString& v);
nlohmann::ordered_json json(qint64 v);
nlohmann::ordered_json json(double v);
nlohmann::ordered_json json(bool v);
nlohmann::ordered_json json(WallTime v);
template <typename T>
nlohmann::ordered_json json(const std::optional<T>& v)
{
    return v ? json(*v) : nlohmann::ordered_json();
}

inline size_t hash(const QString& v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t hash(qint64 v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t hash(double v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t hash(bool v, size_t seed)
{
    return ::qHash(v, seed);
}
inline size_t hash(WallTime v, size_t seed)
{
    return ::qHash(qint64(v.time_since_epoch().count()), seed);
}
template <typename T>
size_t hash(const std::optional<T>& v, size_t seed)
{
    return v ? hash(*v, seed ^ 0x9e3779b9u) : ::qHash(qint64(0), seed);
}

// SQL value of a result to a field; throws DatabaseException naming "<table>.<column>" on a NULL in a NOT NULL
// column or on a value of another kind.
void read(const SqlValue& v, QString& out, const TableDef& table, const ColumnDef& column);
void read(const SqlValue& v, qint64& out, const TableDef& table, const ColumnDef& column);
void read(const SqlValue& v, double& out, const TableDef& table, const ColumnDef& column);
void read(const SqlValue& v, bool& out, const TableDef& table, const ColumnDef& column);
void read(const SqlValue& v, WallTime& out, const TableDef& table, const ColumnDef& column);
template <typename T>
void read(const SqlValue& v, std::optional<T>& out, const TableDef& table, const ColumnDef& column)
{
    if (isSqlNull(v)) {
        out.reset();
        return;
    }
    T value{};
    read(v, value, table, column);
    out = std::move(value);
}

// Calls f(column, field) for each field of the record, in column order.
template <TableRecord R, typename Self, typename F>
void forEachColumn(Self& record, F&& f)
{
    const TableDef& table = R::table();
    qsizetype i = 0;
    R::forEachField(record, [&](auto& field) {
        Q_ASSERT(i < table.columns.size());
        f(table.columns[i++], field);
    });
    Q_ASSERT(i == table.columns.size());
}

// "<Name>(<field>: <value>, …)"; `extra` is appended as one more "name: value" part when not empty.
template <TableRecord R>
QString recordText(const R& record, const QString& extra = {})
{
    QStringList parts;
    forEachColumn<R>(record, [&](const ColumnDef& column, const auto& field) {
        parts.append(QLatin1StringView(column.field) + QStringLiteral(": ") + text(field));
    });
    if (!extra.isEmpty())
        parts.append(extra);
    return R::recordName() + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace fields

} // namespace kestrovel
