#pragma once

#include <QList>
#include <QString>

#include <array>

namespace kestrovel {

class SqliteConnection;

enum class SqlType { Text, Integer, Real };

// What a column is stored as; decides the conversion both ways.
enum class ValueKind { Text, Integer, Real, Flag, Time };

struct ColumnDef {
    const char* name = "";  // snake_case, as in SQL
    const char* field = ""; // lowerCamelCase, as in the row and write records
    ValueKind kind = ValueKind::Text;
    bool nullable = false;
    const char* defaultValue = nullptr; // SQL literal
    const char* constraint = nullptr;   // column constraint as written after the default
    // Length rule of a text, in UTF-16 code units, both bounds inclusive; -1 where there is none.
    int minLength = -1;
    int maxLength = -1;

    SqlType sqlType() const;
    // The insert form demands the NOT NULL columns that have no default.
    bool demandedOnInsert() const { return !nullable && defaultValue == nullptr; }
    // "\"name\" TYPE NULL|NOT NULL [DEFAULT x] [constraint]"
    QString definition() const;
};

struct TableDef {
    const char* name = "";
    const char* recordName = ""; // the row record's name, e.g. "Profile"
    QList<ColumnDef> columns;
    QList<const char*> primaryKey;
    QList<const char*> uniqueKey;

    // Index of the column with that SQL name, or -1.
    qsizetype indexOf(QStringView column) const;
    const ColumnDef& column(QStringView name) const;
    QString createSql() const;
    QString addColumnSql(QStringView column) const;
};

namespace schema {

inline constexpr int schemaVersion = 6;

// Table handles, in the order of creation.
const TableDef& profiles();
const TableDef& sessions();
const TableDef& samples();
const TableDef& medalUnlocks();
const std::array<const TableDef*, 4>& tables();

// Created with a new file only; no upgrade step adds them.
const std::array<const char*, 2>& indexStatements();

// The three steps run around opening a connection. Each throws DatabaseException.
struct Migration {
    void onCreate(SqliteConnection& connection) const;
    void onUpgrade(SqliteConnection& connection, int from, int to) const;
    void beforeOpen(SqliteConnection& connection) const;
};
const Migration& migration();

// Brings the file on `connection` to the current schema version: creation or upgrade steps and the new version
// as one transaction (a failing step leaves the file as it was), then the before-open step. A file whose version
// is newer than this app knows, or negative, is refused and left as it is.
void migrate(SqliteConnection& connection);

} // namespace schema

} // namespace kestrovel
