#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <variant>

namespace kestrovel {

// One value of a statement or of a result: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline bool isSqlNull(const SqlValue& value)
{
    return std::holds_alternative<std::monostate>(value);
}

// The value as a short text for messages and debug lines ("NULL", 42, 7.5, 'text', x'0a0b').
QString sqlValueText(const SqlValue& value);

// A statement written in code. Values never go into the text: each one is bound to its `?` in order.
struct SqlStatement {
    QString sql;
    QList<SqlValue> args;

    bool operator==(const SqlStatement&) const = default;
};

// A WHERE condition written in code, with its values bound in order after the statement's own.
struct SqlWhere {
    QString sql;
    QList<SqlValue> args;
};

// One prepared insert executed once per row of values.
struct SqlBatch {
    QString sql;
    QList<QList<SqlValue>> rows;

    bool operator==(const SqlBatch&) const = default;
};

struct WriteResult {
    // Rows inserted, updated or deleted by the statement itself (cascades not counted).
    qint64 changes = 0;
    qint64 lastInsertRowid = 0;

    bool operator==(const WriteResult&) const = default;
};

// One result row: its values and the column names, which all rows of one result share.
class SqlRow {
public:
    SqlRow() = default;
    SqlRow(std::shared_ptr<const QStringList> columns, QList<SqlValue> values);

    const QStringList& columns() const;
    const QList<SqlValue>& values() const { return m_values; }
    qsizetype size() const { return m_values.size(); }
    const SqlValue& at(qsizetype index) const { return m_values.at(index); }
    // The value of the named column; throws DatabaseException when the result has no such column.
    const SqlValue& value(QStringView column) const;
    const SqlValue& value(QLatin1StringView column) const;
    bool contains(QStringView column) const;
    bool contains(QLatin1StringView column) const;

    bool operator==(const SqlRow& other) const;

private:
    std::shared_ptr<const QStringList> m_columns;
    QList<SqlValue> m_values;
};

// A failure of SQLite (its message and extended result code), of opening the file, or of reading a result row.
class DatabaseException : public std::runtime_error {
public:
    explicit DatabaseException(const QString& message, int extendedCode = 0);
    QString message() const { return QString::fromUtf8(what()); }
    // SQLite's extended result code; 0 when the failure did not come from SQLite.
    int extendedCode() const { return m_extendedCode; }

private:
    int m_extendedCode;
};

// A write record refused by its table's integrity check; no statement was sent.
class InvalidDataException : public std::runtime_error {
public:
    InvalidDataException(const QString& table, QStringList lines);
    // One line per refused column: "<field>: <reason>".
    const QStringList& lines() const { return m_lines; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QStringList m_lines;
};

} // namespace kestrovel
