/*
 * Runs SQL on one SQLite connection and records which tables the statements read and change. A
 * statement passes through prepare(), which compiles it or finds it in the cache, then bind() and
 * step(). For select(), execute() and executeBatch(), keepStatementChanges() then adds the tables
 * written to the set that takeChangedTables() hands out. Those tables come from two sources: the
 * authorizer callback while a statement is compiled, and the update hook while it runs.
 * transaction() wraps a body of such calls and forgets the changes it recorded when the body or
 * the commit fails.
 */
#include "data/sqlite_connection.h"

#include <sqlite3.h>

#include <cmath>

namespace kestrovel {

// A compiled statement with what was learned while compiling it. It owns the statement and
// finalizes it once, which is why it cannot be copied; after a failed prepare the pointer is null,
// and finalizing null does nothing.
struct SqliteConnection::Prepared {
    sqlite3_stmt* statement = nullptr;
    // Shared with each row the statement returns, so a row stays readable after the statement has
    // left the cache.
    std::shared_ptr<const QStringList> columns;
    // Found by the authorizer while preparing: tables read, and the top-level targets of inserts and deletes.
    QSet<QString> reads;
    QSet<QString> inserts;
    QSet<QString> deletes;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { sqlite3_finalize(statement); }
};

namespace {

// Statements come from a small fixed set written in code; the cap only guards against a caller that builds
// many different texts.
constexpr qsizetype kMaxCachedStatements = 256;

// Leaves a statement ready for its next use, also when a step threw.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : m_statement(statement) { }
    ~ResetOnExit() { sqlite3_reset(m_statement); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* m_statement;
};

// SQLite reserves the prefix sqlite_ (7 characters) for its own tables, such as sqlite_master;
// they are kept out of the recorded sets.
bool isInternalTable(const char* name)
{
    return qstrncmp(name, "sqlite_", 7) == 0;
}

// Reads one column of the current row by the type stored in that row, not the type declared for
// the column. It must run before the next step or reset, which ends the life of SQLite's pointers;
// texts and blobs are copied out here.
SqlValue columnValue(sqlite3_stmt* statement, int i)
{
    switch (sqlite3_column_type(statement, i)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, i);
    case SQLITE_TEXT: {
        // The text is fetched before its length: this call may convert the value to UTF-8, and the
        // byte count then refers to the converted form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        return QString::fromUtf8(text, sqlite3_column_bytes(statement, i));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, i));
        return QByteArray(data, sqlite3_column_bytes(statement, i));
    }
    default:
        return std::monostate{};
    }
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path)
{
    // The connection is used by one thread only, so SQLite's own locking is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. It holds the error text, so the
    // reason and code are read first, and it still has to be closed.
    if (rc != SQLITE_OK) {
        const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseException(
            QStringLiteral("Cannot open the database file %1: %2 (code %3)").arg(path, reason).arg(code), code);
    }
    // From here on results carry the extended code, which tells apart, for example, a unique from
    // a foreign key violation.
    sqlite3_extended_result_codes(m_db, 1);
    // Another process holding the file (a second instance of the app) gets a moment before SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    // The hook keeps this pointer, so the object must stay at its address while the connection is
    // open.
    sqlite3_update_hook(m_db, &SqliteConnection::onUpdate, this);
}

SqliteConnection::~SqliteConnection()
{
    // The statements are finalized before the close; with any left over, sqlite3_close_v2 would
    // keep the connection alive behind the scenes.
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

// Always throws. The text is the connection's latest error, so call this before any other SQLite
// call can replace it.
void SqliteConnection::fail(const QString& sql, int code) const
{
    const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
    throw DatabaseException(QStringLiteral("%1 (code %2) in: %3").arg(reason).arg(code).arg(sql), code);
}

// Returns the kept statement for exactly this text, or compiles and keeps a new one. A text that
// fails a check is not kept. The reference is good only until the cache is emptied, which exec()
// does and a later prepare() may do, so use it up before preparing another text.
SqliteConnection::Prepared& SqliteConnection::prepare(const QString& sql)
{
    if (auto found = m_statements.constFind(sql); found != m_statements.constEnd())
        return **found;

    auto prepared = std::make_shared<Prepared>();
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    // Tells authorize() which record to fill. The callback is installed only for this one
    // compilation.
    m_preparing = prepared.get();
    sqlite3_set_authorizer(m_db, &SqliteConnection::authorize, this);
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &prepared->statement, &tail);
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
    m_preparing = nullptr;
    if (rc != SQLITE_OK)
        fail(sql, sqlite3_extended_errcode(m_db));
    // A text of only spaces or comments compiles without an error but gives no statement.
    if (!prepared->statement)
        throw DatabaseException(QStringLiteral("The statement is empty: %1").arg(sql));
    // One statement per text: a second one would run without its values being checked.
    if (tail && !QByteArray(tail).trimmed().isEmpty())
        throw DatabaseException(QStringLiteral("Only one statement may be run at a time: %1").arg(sql));

    QStringList columns;
    const int count = sqlite3_column_count(prepared->statement);
    columns.reserve(count);
    for (int i = 0; i < count; ++i)
        columns.append(QString::fromUtf8(sqlite3_column_name(prepared->statement, i)));
    prepared->columns = std::make_shared<const QStringList>(std::move(columns));

    // Dropping everything is simpler than picking a victim: the 257th different text empties the
    // cache and is then its only entry. The new statement is not in the cache yet, so it survives.
    if (m_statements.size() >= kMaxCachedStatements)
        m_statements.clear();
    m_statements.insert(sql, prepared);
    return *prepared;
}

// Sets every parameter anew, so no value from an earlier run remains. The statement must have been
// reset since its last step, or SQLite refuses the binding.
void SqliteConnection::bind(Prepared& prepared, const QList<SqlValue>& args)
{
    sqlite3_stmt* statement = prepared.statement;
    const int expected = sqlite3_bind_parameter_count(statement);
    // Two placeholders with one value throw here; SQLite itself would run the statement with the
    // unbound one as NULL.
    if (args.size() != expected) {
        throw DatabaseException(QStringLiteral("The statement takes %1 values, %2 were given: %3")
                                    .arg(expected)
                                    .arg(args.size())
                                    .arg(QString::fromUtf8(sqlite3_sql(statement))));
    }
    for (int i = 0; i < expected; ++i) {
        const SqlValue& value = args.at(i);
        // SQLite numbers parameters from 1: args[0] goes to parameter 1.
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(statement, index);
        } else if (const auto* n = std::get_if<qint64>(&value)) {
            rc = sqlite3_bind_int64(statement, index, *n);
        } else if (const auto* r = std::get_if<double>(&value)) {
            // SQLite would store NaN as NULL without a word.
            if (!std::isfinite(*r)) {
                throw DatabaseException(QStringLiteral("Value %1 is not a finite number: %2")
                                            .arg(index)
                                            .arg(QString::fromUtf8(sqlite3_sql(statement))));
            }
            rc = sqlite3_bind_double(statement, index, *r);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            // The length is in bytes, two per UTF-16 unit: "abc" gives 6. SQLITE_TRANSIENT makes
            // SQLite copy the data, so the arguments need not outlive the call.
            rc = sqlite3_bind_text16(statement, index, text->utf16(), int(text->size() * 2), SQLITE_TRANSIENT);
        } else if (const auto* blob = std::get_if<QByteArray>(&value)) {
            rc = sqlite3_bind_blob(statement, index, blob->constData(), int(blob->size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_sql(statement)), rc);
    }
}

QList<SqlRow> SqliteConnection::select(const SqlStatement& statement)
{
    Prepared& prepared = prepare(statement.sql);
    ResetOnExit reset(prepared.statement);
    m_statementChanges.clear();
    // Must be cleared together with m_statementChanges. Otherwise onUpdate() would take a second
    // statement on the same table for a repeat and never record it.
    m_lastChangedTable.clear();
    bind(prepared, statement.args);
    QList<SqlRow> rows;
    step(prepared, &rows);
    // A statement that writes and returns rows ("… RETURNING") counts as a write.
    keepStatementChanges(prepared);
    return rows;
}

// Runs the statement to its end. Without a list the rows are stepped over but not read, so a
// statement that returns rows still completes.
void SqliteConnection::step(Prepared& prepared, QList<SqlRow>* rows)
{
    const int count = int(prepared.columns->size());
    for (;;) {
        const int rc = sqlite3_step(prepared.statement);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW) {
            m_statementChanges.clear();
            fail(QString::fromUtf8(sqlite3_sql(prepared.statement)), sqlite3_extended_errcode(m_db));
        }
        if (!rows)
            continue;
        QList<SqlValue> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(columnValue(prepared.statement, i));
        rows->append(SqlRow(prepared.columns, std::move(values)));
    }
}

// Insert targets count even when no row went in, for example when a conflict was ignored; a table
// may therefore be reported without having changed. Rows changed by triggers arrive through the
// update hook.
void SqliteConnection::keepStatementChanges(const Prepared& prepared)
{
    m_changedTables.unite(m_statementChanges);
    m_changedTables.unite(prepared.inserts);
    // A delete of a whole table may skip the update hook; its count still tells.
    if (!prepared.deletes.isEmpty() && sqlite3_changes64(m_db) > 0)
        m_changedTables.unite(prepared.deletes);
}

WriteResult SqliteConnection::execute(const SqlStatement& statement)
{
    Prepared& prepared = prepare(statement.sql);
    ResetOnExit reset(prepared.statement);
    m_statementChanges.clear();
    m_lastChangedTable.clear();
    bind(prepared, statement.args);
    step(prepared, nullptr);
    keepStatementChanges(prepared);
    // The rowid is that of the connection's latest insert, so it says something about this
    // statement only when it inserted a row.
    return {.changes = sqlite3_changes64(m_db), .lastInsertRowid = sqlite3_last_insert_rowid(m_db)};
}

void SqliteConnection::executeBatch(const SqlBatch& batch)
{
    if (batch.rows.isEmpty())
        return;
    Prepared& prepared = prepare(batch.sql);
    ResetOnExit reset(prepared.statement);
    m_statementChanges.clear();
    m_lastChangedTable.clear();
    for (const QList<SqlValue>& row : batch.rows) {
        bind(prepared, row);
        step(prepared, nullptr);
        // Needed before the next row can be bound; the guard above covers the case where a row
        // throws.
        sqlite3_reset(prepared.statement);
    }
    keepStatementChanges(prepared);
}

// Row changes made here are not added to the changed tables.
void SqliteConnection::exec(const QString& sql)
{
    Prepared& prepared = prepare(sql);
    {
        // The inner scope ends the guard before the cache is emptied: clearing finalizes this
        // statement, and it must not be reset after that.
        ResetOnExit reset(prepared.statement);
        bind(prepared, {});
        step(prepared, nullptr);
    }
    // After a schema change the kept statements may carry stale column lists: prepare them afresh.
    m_statements.clear();
}

// Like exec(), but the cache stays. transaction() uses it so that BEGIN and COMMIT do not throw
// away the compiled statements.
void SqliteConnection::execKept(const QString& sql)
{
    Prepared& prepared = prepare(sql);
    ResetOnExit reset(prepared.statement);
    bind(prepared, {});
    step(prepared, nullptr);
}

// BEGIN IMMEDIATE takes the write lock at once, so waiting for another process happens before the
// body runs and not halfway through it. A failing COMMIT is handled like a failing body.
void SqliteConnection::transaction(const std::function<void()>& body)
{
    // Changes recorded before the transaction are not this transaction's to drop.
    QSet<QString> before = std::exchange(m_changedTables, {});
    execKept(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        body();
        execKept(QStringLiteral("COMMIT TRANSACTION"));
    } catch (...) {
        // Some failures (a full disk, an I/O error) have already ended the transaction.
        if (inTransaction()) {
            try {
                execKept(QStringLiteral("ROLLBACK TRANSACTION"));
            } catch (const DatabaseException&) {
                // The body's failure is the one to report.
            }
        }
        // Drops what the body recorded. With sessions noted before and samples changed inside, a
        // failure leaves only sessions, while success leaves both.
        m_changedTables = std::move(before);
        throw;
    }
    m_changedTables.unite(before);
}

// Autocommit is off, and the call gives 0, exactly while a transaction is open.
bool SqliteConnection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

int SqliteConnection::userVersion()
{
    const QList<SqlRow> rows = select({QStringLiteral("PRAGMA user_version")});
    if (rows.size() != 1 || rows.front().size() != 1 || !std::holds_alternative<qint64>(rows.front().at(0)))
        throw DatabaseException(QStringLiteral("The file gave no schema version."));
    return int(std::get<qint64>(rows.front().at(0)));
}

// Goes through exec(), so it also empties the statement cache.
void SqliteConnection::setUserVersion(int version)
{
    // A pragma takes no bound values; the number comes from code.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Compiles the text if it is not kept yet, but does not run it; invalid SQL throws here.
QSet<QString> SqliteConnection::tablesRead(const QString& sql)
{
    return prepare(sql).reads;
}

// Hands over the set and leaves it empty, so each change is reported once.
QSet<QString> SqliteConnection::takeChangedTables()
{
    return std::exchange(m_changedTables, {});
}

// Only listens: it answers SQLITE_OK to every action and so forbids nothing. For the actions
// handled here, the first name is the table. Inserts and deletes made inside a trigger are left
// out, because the sets hold the statement's own targets.
int SqliteConnection::authorize(void* self, int action, const char* a, const char*, const char*, const char* trigger)
{
    auto* connection = static_cast<SqliteConnection*>(self);
    Prepared* prepared = connection->m_preparing;
    if (!prepared || !a || isInternalTable(a))
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
        prepared->reads.insert(QString::fromUtf8(a));
        break;
    case SQLITE_INSERT:
        if (!trigger)
            prepared->inserts.insert(QString::fromUtf8(a));
        break;
    case SQLITE_DELETE:
        if (!trigger)
            prepared->deletes.insert(QString::fromUtf8(a));
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

void SqliteConnection::onUpdate(void* self, int, const char*, const char* table, qint64)
{
    auto* connection = static_cast<SqliteConnection*>(self);
    // Called once per changed row: skip the set lookup while the same table repeats.
    if (!connection->m_lastChangedTable.isEmpty() && connection->m_lastChangedTable == table)
        return;
    // Remembered for internal tables too, so their repeats take the short way out. The name is
    // copied.
    connection->m_lastChangedTable = QByteArray(table);
    if (!isInternalTable(table))
        connection->m_statementChanges.insert(QString::fromUtf8(table));
}

} // namespace kestrovel
