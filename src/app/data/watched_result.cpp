/*
 * Relays a watched query: the first listener on changed() connects deliver(), which in turn starts
 * the query, and each result passes through take() before changed() is emitted.
 */
#include "data/watched_result.h"

#include <QMetaMethod>

namespace kestrovel {

WatchedResult::WatchedResult(std::unique_ptr<WatchedQuery> query) : m_query(std::move(query))
{
    connect(m_query.get(), &WatchedQuery::failed, this, &WatchedResult::failed);
}

WatchedResult::~WatchedResult() = default;

void WatchedResult::connectNotify(const QMetaMethod& signal)
{
    if (m_started || signal != QMetaMethod::fromSignal(&WatchedResult::changed))
        return;
    m_started = true;
    connect(m_query.get(), &WatchedQuery::rowsChanged, this, &WatchedResult::deliver);
}

void WatchedResult::deliver(const QList<SqlRow>& rows)
{
    // A throw from take() becomes failed() and skips changed(); later results are still delivered.
    try {
        take(rows);
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromUtf8(e.what()));
        return;
    }
    Q_EMIT changed();
}

} // namespace kestrovel
