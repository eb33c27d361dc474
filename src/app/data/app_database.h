#pragma once

#include "data/schema.h"
#include "data/sql_transaction.h"
#include "data/sql_value.h"
#include "data/table_rows.h"
#include "data/watched_query.h"
#include "data/write_records.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <type_traits>

class QThread;

namespace kestrovel {

class SqliteConnection;

namespace detail {
// One unit of work for the database worker: called on the worker thread with the open connection, or with no
// connection and the reason (the file failed to open, or the database is closed).
using DatabaseJob = std::function<void(SqliteConnection* connection, const std::exception_ptr& failure)>;
} // namespace detail

// The app's one local store: one SQLite file, read and written by one background worker thread that owns the
// connection and runs jobs one at a time in the order they were issued. The connection opens, creating or
// upgrading the file, when the first job runs; an open failure fails every job that was waiting for it (a later
// job tries again).
//
// Belongs to the UI thread: call it from there only. Every operation returns a task that the worker completes;
// only values cross between the threads. Nothing but the repositories uses it.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int schemaVersion = schema::schemaVersion;

    // "quorvane.sqlite" in the app data directory; empty when the platform gives no such directory.
    static QString defaultFilePath();

    // Starts the worker; the file at `filePath` (its directory is created when missing) opens on first use.
    explicit AppDatabase(QString filePath, QObject* parent = nullptr);
    // Runs the jobs already issued, then closes the file and ends the worker.
    ~AppDatabase() override;

    QString filePath() const { return m_filePath; }

    QCoro::Task<QList<SqlRow>> select(SqlStatement statement);
    // The rows read into records on the worker thread.
    template <typename R>
    QCoro::Task<QList<R>> select(SqlStatement statement, R (*reader)(const SqlRow&))
    {
        return awaitFuture(submit<QList<R>>([statement = std::move(statement), reader](SqliteConnection& c) {
            return readRows(selectOn(c, statement), reader);
        }));
    }
    QCoro::Task<WriteResult> execute(SqlStatement statement);
    // Each batch is one prepared insert run once per row; all of them in one transaction.
    QCoro::Task<> batch(QList<SqlBatch> batches);

    // Writes from write records, after the integrity check: a refused record fails the task with
    // InvalidDataException and sends nothing.
    template <WriteRecord C>
    QCoro::Task<WriteResult> insert(C record)
    {
        co_return co_await execute(insertStatement(record));
    }
    template <WriteRecord C>
    QCoro::Task<WriteResult> update(C record, SqlWhere where)
    {
        co_return co_await execute(updateStatement(record, where));
    }
    template <WriteRecord C>
    QCoro::Task<WriteResult> upsert(C record)
    {
        co_return co_await execute(upsertStatement(record));
    }
    template <WriteRecord C>
    QCoro::Task<> insertAll(QList<C> records)
    {
        co_await batch(insertBatches(records));
    }

    // Runs `action(SqlTransaction&)` on the worker thread between "BEGIN IMMEDIATE" and "COMMIT TRANSACTION", as
    // one job: statements issued meanwhile wait until it ends. When the action throws, "ROLLBACK TRANSACTION" runs
    // and the task fails with the action's error. The action must capture copyable values only and must not call
    // this object. In a coroutine, name the action before the co_await: GCC 12 destroys a capturing lambda twice
    // when it is a temporary of the co_await expression.
    template <typename F>
    auto transaction(F action) -> QCoro::Task<std::invoke_result_t<F&, SqlTransaction&>>
    {
        using T = std::invoke_result_t<F&, SqlTransaction&>;
        return awaitFuture(submit<T>([action = std::move(action)](SqliteConnection& c) mutable -> T {
            SqlTransaction tx(c);
            if constexpr (std::is_void_v<T>) {
                runTransaction(c, [&] { action(tx); });
            } else {
                std::optional<T> result;
                runTransaction(c, [&] { result.emplace(action(tx)); });
                return std::move(*result);
            }
        }));
    }

    // A query whose rows are emitted when it is first listened to and again after each write that changed a table
    // it reads (after the commit, for writes in a transaction). The caller owns it; destroying it stops it.
    std::unique_ptr<WatchedQuery> watch(SqlStatement statement);

    // Opens the file now (creating or upgrading it) unless it is open already; fails with the reason it cannot be
    // opened (no folder, not writable, a newer schema). The owner's check at start, before any repository reads.
    QCoro::Task<> open();
    // Runs the jobs already issued, then closes the file and ends the worker. Later jobs fail at once.
    QCoro::Task<> close();
    bool isClosed() const { return m_closed; }

private:
    friend class WatchedQuery;
    class Worker;

    template <typename T>
    QFuture<T> submit(std::function<T(SqliteConnection&)> work)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        enqueue([promise, work = std::move(work)](SqliteConnection* c, const std::exception_ptr& failure) {
            if (failure) {
                promise->setException(failure);
            } else {
                try {
                    if constexpr (std::is_void_v<T>)
                        work(*c);
                    else
                        promise->addResult(work(*c));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
            }
            promise->finish();
        });
        return future;
    }

    template <typename T>
    static QCoro::Task<T> awaitFuture(QFuture<T> future)
    {
        if constexpr (std::is_void_v<T>)
            co_await future;
        else
            co_return co_await future;
    }

    static QList<SqlRow> selectOn(SqliteConnection& connection, const SqlStatement& statement);
    static void runTransaction(SqliteConnection& connection, const std::function<void()>& body);

    void enqueue(detail::DatabaseJob job);
    void startWatch(WatchedQuery* watch);
    void stopWatch(quint64 id);
    void deliverRows(quint64 id, const QList<SqlRow>& rows);
    void deliverFailure(quint64 id, const QString& message);
    void stopWorker();

    QString m_filePath;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<QThread> m_thread;
    bool m_closed = false;
    quint64 m_nextWatchId = 0;
    QHash<quint64, WatchedQuery*> m_watches;
};

} // namespace kestrovel
