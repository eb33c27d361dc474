#pragma once

#include "data/watched_query.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kestrovel {

// A watched query as a repository hands it out: its rows turned into a domain value. Like the query, it starts
// when something first connects to changed(); every new result replaces latest() and emits changed().
// Belongs to the UI thread; the caller owns it, and destroying it stops the query.
class WatchedResult : public QObject {
    Q_OBJECT
public:
    ~WatchedResult() override;

Q_SIGNALS:
    void changed();
    // The query could not run, or a row of its result could not be read.
    void failed(const QString& message);

protected:
    explicit WatchedResult(std::unique_ptr<WatchedQuery> query);
    void connectNotify(const QMetaMethod& signal) override;
    // Turns the rows into the value; throws DatabaseException on a row it cannot read.
    virtual void take(const QList<SqlRow>& rows) = 0;

private:
    void deliver(const QList<SqlRow>& rows);

    std::unique_ptr<WatchedQuery> m_query;
    bool m_started = false;
};

template <typename T>
class Watched final : public WatchedResult {
public:
    using Reader = T (*)(const QList<SqlRow>& rows);

    Watched(std::unique_ptr<WatchedQuery> query, Reader reader) : WatchedResult(std::move(query)), m_reader(reader) { }

    // The value last emitted; empty before the first.
    const std::optional<T>& latest() const { return m_latest; }

private:
    void take(const QList<SqlRow>& rows) override { m_latest = m_reader(rows); }

    Reader m_reader;
    std::optional<T> m_latest;
};

} // namespace kestrovel
