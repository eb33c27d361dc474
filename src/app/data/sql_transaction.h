#pragma once

#include "data/sql_value.h"
#include "data/write_records.h"

namespace kestrovel {

class SqliteConnection;

// The statements of one transaction. Lives on the database worker thread, only while the transaction's action
// runs; a statement that fails throws, and when the action lets that escape the whole transaction rolls back.
class SqlTransaction {
public:
    explicit SqlTransaction(SqliteConnection& connection) : m_connection(connection) { }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    QList<SqlRow> select(const SqlStatement& statement);
    template <typename R>
    QList<R> select(const SqlStatement& statement, R (*reader)(const SqlRow&))
    {
        return readRows(select(statement), reader);
    }
    WriteResult execute(const SqlStatement& statement);
    void batch(const QList<SqlBatch>& batches);

    template <WriteRecord C>
    WriteResult insert(const C& record)
    {
        return execute(insertStatement(record));
    }
    template <WriteRecord C>
    WriteResult update(const C& record, const SqlWhere& where)
    {
        return execute(updateStatement(record, where));
    }
    template <WriteRecord C>
    WriteResult upsert(const C& record)
    {
        return execute(upsertStatement(record));
    }
    template <WriteRecord C>
    void insertAll(const QList<C>& records)
    {
        batch(insertBatches(records));
    }

private:
    SqliteConnection& m_connection;
};

} // namespace kestrovel
