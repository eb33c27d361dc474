/*
 * Forwards a transaction's statements to its connection; BEGIN, COMMIT and ROLLBACK are issued
 * there.
 */
#include "data/sql_transaction.h"

#include "data/sqlite_connection.h"

namespace kestrovel {

QList<SqlRow> SqlTransaction::select(const SqlStatement& statement)
{
    return m_connection.select(statement);
}

WriteResult SqlTransaction::execute(const SqlStatement& statement)
{
    return m_connection.execute(statement);
}

// Runs in list order; the first batch that throws stops the rest.
void SqlTransaction::batch(const QList<SqlBatch>& batches)
{
    for (const SqlBatch& b : batches)
        m_connection.executeBatch(b);
}

} // namespace kestrovel
