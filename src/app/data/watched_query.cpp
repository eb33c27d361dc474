/*
 * Ties a watched query to its database: the first listener on rowsChanged() registers it,
 * deliver() stores and emits each result, and destruction unregisters it by id.
 */
#include "data/watched_query.h"

#include "data/app_database.h"

#include <QMetaMethod>

namespace kestrovel {

WatchedQuery::WatchedQuery(AppDatabase* database, quint64 id, SqlStatement statement) :
    m_database(database),
    m_id(id),
    m_statement(std::move(statement))
{ }

WatchedQuery::~WatchedQuery()
{
    if (m_database)
        m_database->stopWatch(m_id);
}

void WatchedQuery::connectNotify(const QMetaMethod& signal)
{
    if (m_started || signal != QMetaMethod::fromSignal(&WatchedQuery::rowsChanged))
        return;
    // Set before starting and never reset, so later connections do not start it again.
    m_started = true;
    // Without a database the failure is queued, leaving the caller time to connect to failed().
    if (m_database)
        m_database->startWatch(this);
    else
        QMetaObject::invokeMethod(
            this, [this] { deliverFailure(QStringLiteral("The database is closed.")); }, Qt::QueuedConnection);
}

void WatchedQuery::deliver(const QList<SqlRow>& rows)
{
    m_latest = rows;
    Q_EMIT rowsChanged(rows);
}

void WatchedQuery::deliverFailure(const QString& message)
{
    Q_EMIT failed(message);
}

} // namespace kestrovel
