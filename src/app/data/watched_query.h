#pragma once

#include "data/sql_value.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace kestrovel {

class AppDatabase;

// A query that AppDatabase runs again after each write that changed a table it reads. It starts when something
// first connects to rowsChanged(): the query then runs and its rows are emitted; after that, every write to one of
// its tables (an insert, or an update or delete that changed a row; for a transaction only after the commit, and
// never after a rollback) runs it again and emits the new rows. Destroying it stops it.
class WatchedQuery : public QObject {
    Q_OBJECT
public:
    ~WatchedQuery() override;

    const SqlStatement& statement() const { return m_statement; }
    // The rows last emitted; nothing before the first emission.
    const std::optional<QList<SqlRow>>& latest() const { return m_latest; }

Q_SIGNALS:
    void rowsChanged(const QList<kestrovel::SqlRow>& rows);
    // The query could not run (the file failed to open, or the statement failed).
    void failed(const QString& message);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    friend class AppDatabase;
    WatchedQuery(AppDatabase* database, quint64 id, SqlStatement statement);
    void deliver(const QList<SqlRow>& rows);
    void deliverFailure(const QString& message);

    QPointer<AppDatabase> m_database;
    quint64 m_id;
    SqlStatement m_statement;
    bool m_started = false;
    std::optional<QList<SqlRow>> m_latest;
};

} // namespace kestrovel
