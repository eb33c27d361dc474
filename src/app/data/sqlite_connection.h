#pragma once

#include "data/sql_value.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrovel {

// One open SQLite connection with its prepared statements. Not thread-safe: it belongs to the database worker
// thread, or to a tool or test that uses it alone.
//
// It also records which tables the writes changed, so that watched queries can be told: an insert always counts,
// an update or delete only when it changed a row (cascades included). Changes of a failed statement, or of a
// transaction that rolled back, are dropped.
class SqliteConnection {
public:
    // Opens the file, creating it when missing. Throws DatabaseException.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    QList<SqlRow> select(const SqlStatement& statement);
    WriteResult execute(const SqlStatement& statement);
    // One prepared statement run once per row. Not a transaction by itself.
    void executeBatch(const SqlBatch& batch);
    // A statement without values: pragmas, schema changes. Never pass text built from data.
    void exec(const QString& sql);

    // Runs `body` between "BEGIN IMMEDIATE" and "COMMIT TRANSACTION"; when it or the commit throws, runs
    // "ROLLBACK TRANSACTION", drops the changes it recorded and rethrows.
    void transaction(const std::function<void()>& body);
    bool inTransaction() const;

    int userVersion();
    void setUserVersion(int version);

    // The tables a statement reads, as SQLite reports them while preparing it.
    QSet<QString> tablesRead(const QString& sql);
    // The tables changed since the last call.
    QSet<QString> takeChangedTables();

    sqlite3* handle() const { return m_db; }

private:
    struct Prepared;

    Prepared& prepare(const QString& sql);
    void bind(Prepared& prepared, const QList<SqlValue>& args);
    // Runs the bound statement to its end, collecting its rows when `rows` is given; throws on failure.
    void step(Prepared& prepared, QList<SqlRow>* rows);
    // The statement succeeded: the tables it changed count.
    void keepStatementChanges(const Prepared& prepared);
    // exec() for the few fixed texts that run again and again (transaction control).
    void execKept(const QString& sql);
    [[noreturn]] void fail(const QString& sql, int code) const;

    static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* trigger);
    static void onUpdate(void* self, int operation, const char* database, const char* table, qint64 rowid);

    sqlite3* m_db = nullptr;
    QHash<QString, std::shared_ptr<Prepared>> m_statements;
    // Filled by the authorizer while a statement is being prepared.
    Prepared* m_preparing = nullptr;
    // Tables that rows of the running statement changed (update hook), and of finished statements.
    QSet<QString> m_statementChanges;
    QByteArray m_lastChangedTable;
    QSet<QString> m_changedTables;
};

} // namespace kestrovel
