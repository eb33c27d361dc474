#include "data/app_database.h"

#include "core/log.h"
#include "data/sqlite_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QWaitCondition>

#include <sqlite3.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace kestrovel {

namespace {

// SQLite's scratch files go to the app's temporary directory. Set once, before the first worker starts, as
// SQLite asks for this global.
void setSqliteTempDirectoryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString temp = QDir::tempPath();
        if (!temp.isEmpty())
            sqlite3_temp_directory = sqlite3_mprintf("%s", QFile::encodeName(temp).constData());
    });
}

constexpr int kSpinRounds = 200;

std::exception_ptr closedError()
{
    return std::make_exception_ptr(DatabaseException(QStringLiteral("The database is closed.")));
}

QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

} // namespace

// The worker thread's side: the queue (the only state both threads touch, under the mutex), the connection and
// the registry of watched queries (worker thread only).
class AppDatabase::Worker {
public:
    Worker(AppDatabase* owner, QString path) : m_owner(owner), m_path(std::move(path)) { }

    // UI thread.
    void enqueue(detail::DatabaseJob job)
    {
        QMutexLocker lock(&m_mutex);
        m_queue.push_back(std::move(job));
        m_queued.store(int(m_queue.size()), std::memory_order_release);
        m_wake.wakeOne();
    }

    // UI thread: the worker ends once the jobs issued before have run.
    void requestStop(std::shared_ptr<QPromise<void>> done)
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        if (done)
            m_stopped.push_back(std::move(done));
        m_wake.wakeOne();
    }

    void run()
    {
        for (;;) {
            detail::DatabaseJob job;
            // The next job often comes within microseconds of the last answer (a repository awaits one statement,
            // then issues the next): look for it for a moment before going to sleep, which saves a wake-up.
            for (int i = 0; i < kSpinRounds && m_queued.load(std::memory_order_acquire) == 0; ++i)
                std::this_thread::yield();
            {
                QMutexLocker lock(&m_mutex);
                while (m_queue.empty() && !m_stopping)
                    m_wake.wait(&m_mutex);
                if (m_queue.empty())
                    break;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                m_queued.store(int(m_queue.size()), std::memory_order_release);
            }
            if (!m_connection && !open(job))
                continue;
            job(m_connection.get(), nullptr);
            tellWatches();
        }
        m_watches.clear();
        m_connection.reset();
        std::deque<std::shared_ptr<QPromise<void>>> stopped;
        {
            QMutexLocker lock(&m_mutex);
            stopped.swap(m_stopped);
        }
        for (auto& promise : stopped)
            promise->finish();
    }

    // Worker thread: jobs that keep the registry of watched queries.
    void addWatch(quint64 id, const SqlStatement& statement)
    {
        Watch& watch = m_watches[id];
        watch.statement = statement;
        try {
            watch.reads = m_connection->tablesRead(statement.sql);
        } catch (...) {
            postFailure(id, std::current_exception());
            m_watches.erase(id);
            return;
        }
        runWatch(id, watch);
    }

    void removeWatch(quint64 id) { m_watches.erase(id); }

private:
    struct Watch {
        SqlStatement statement;
        QSet<QString> reads;
    };

    // Opens the file before `job` runs; on failure fails it and every job waiting behind it.
    bool open(detail::DatabaseJob& job)
    {
        std::exception_ptr failure;
        try {
            if (m_path.isEmpty())
                throw DatabaseException(QStringLiteral("There is no app data directory for the database file."));
            const QDir dir = QFileInfo(m_path).absoluteDir();
            if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
                throw DatabaseException(QStringLiteral("Cannot create the directory %1.").arg(dir.path()));
            auto connection = std::make_unique<SqliteConnection>(m_path);
            schema::migrate(*connection);
            m_connection = std::move(connection);
            return true;
        } catch (...) {
            failure = std::current_exception();
        }
        logLine(QStringLiteral("AppDatabase: cannot open %1: %2").arg(m_path, messageOf(failure)));
        std::deque<detail::DatabaseJob> waiting;
        {
            QMutexLocker lock(&m_mutex);
            waiting.swap(m_queue);
            m_queued.store(0, std::memory_order_release);
        }
        job(nullptr, failure);
        for (auto& other : waiting)
            other(nullptr, failure);
        return false;
    }

    void tellWatches()
    {
        const QSet<QString> changed = m_connection->takeChangedTables();
        if (changed.isEmpty())
            return;
        for (auto& [id, watch] : m_watches) {
            if (watch.reads.intersects(changed))
                runWatch(id, watch);
        }
    }

    void runWatch(quint64 id, const Watch& watch)
    {
        QList<SqlRow> rows;
        try {
            rows = m_connection->select(watch.statement);
        } catch (...) {
            postFailure(id, std::current_exception());
            return;
        }
        // The owner joins this thread before it is destroyed, so it outlives every call posted to it.
        AppDatabase* owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, id, rows = std::move(rows)] { owner->deliverRows(id, rows); }, Qt::QueuedConnection);
    }

    void postFailure(quint64 id, const std::exception_ptr& error)
    {
        AppDatabase* owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, id, message = messageOf(error)] { owner->deliverFailure(id, message); },
            Qt::QueuedConnection);
    }

    AppDatabase* const m_owner;
    const QString m_path;

    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<detail::DatabaseJob> m_queue;
    std::atomic<int> m_queued{0}; // m_queue's size, for the look before sleeping
    bool m_stopping = false;
    std::deque<std::shared_ptr<QPromise<void>>> m_stopped;

    std::unique_ptr<SqliteConnection> m_connection;
    std::map<quint64, Watch> m_watches;
};

QString AppDatabase::defaultFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return {};
    return QDir(dir).filePath(QStringLiteral("quorvane.sqlite"));
}

AppDatabase::AppDatabase(QString filePath, QObject* parent) :
    QObject(parent),
    m_filePath(std::move(filePath)),
    m_worker(std::make_unique<Worker>(this, m_filePath))
{
    setSqliteTempDirectoryOnce();
    Worker* worker = m_worker.get();
    m_thread.reset(QThread::create([worker] { worker->run(); }));
    m_thread->setObjectName(QStringLiteral("AppDatabase worker"));
    m_thread->start();
}

AppDatabase::~AppDatabase()
{
    stopWorker();
    m_thread->wait();
    for (WatchedQuery* watch : std::as_const(m_watches))
        watch->m_database = nullptr;
}

void AppDatabase::stopWorker()
{
    if (m_closed)
        return;
    m_closed = true;
    m_worker->requestStop(nullptr);
}

QCoro::Task<> AppDatabase::open()
{
    // An empty job: the worker opens the connection before running it, or fails it with the open's reason.
    return awaitFuture(submit<void>([](SqliteConnection&) {}));
}

QCoro::Task<> AppDatabase::close()
{
    if (m_closed)
        co_return;
    m_closed = true;
    auto done = std::make_shared<QPromise<void>>();
    QFuture<void> future = done->future();
    done->start();
    m_worker->requestStop(done);
    // Nothing of this object is touched after the wait: it may be gone by then.
    co_await future;
}

void AppDatabase::enqueue(detail::DatabaseJob job)
{
    if (m_closed) {
        job(nullptr, closedError());
        return;
    }
    m_worker->enqueue(std::move(job));
}

QList<SqlRow> AppDatabase::selectOn(SqliteConnection& connection, const SqlStatement& statement)
{
    return connection.select(statement);
}

void AppDatabase::runTransaction(SqliteConnection& connection, const std::function<void()>& body)
{
    connection.transaction(body);
}

QCoro::Task<QList<SqlRow>> AppDatabase::select(SqlStatement statement)
{
    return awaitFuture(
        submit<QList<SqlRow>>([statement = std::move(statement)](SqliteConnection& c) { return c.select(statement); }));
}

QCoro::Task<WriteResult> AppDatabase::execute(SqlStatement statement)
{
    return awaitFuture(
        submit<WriteResult>([statement = std::move(statement)](SqliteConnection& c) { return c.execute(statement); }));
}

QCoro::Task<> AppDatabase::batch(QList<SqlBatch> batches)
{
    return awaitFuture(submit<void>([batches = std::move(batches)](SqliteConnection& c) {
        c.transaction([&] {
            for (const SqlBatch& b : batches)
                c.executeBatch(b);
        });
    }));
}

std::unique_ptr<WatchedQuery> AppDatabase::watch(SqlStatement statement)
{
    const quint64 id = ++m_nextWatchId;
    std::unique_ptr<WatchedQuery> watch(new WatchedQuery(this, id, std::move(statement)));
    m_watches.insert(id, watch.get());
    return watch;
}

void AppDatabase::startWatch(WatchedQuery* watch)
{
    Worker* worker = m_worker.get();
    const quint64 id = watch->m_id;
    enqueue([this, worker, id, statement = watch->statement()](SqliteConnection* c, const std::exception_ptr& failure) {
        if (!c) {
            // Called on the UI thread when the database is already closed, else on the worker thread.
            AppDatabase* owner = this;
            QMetaObject::invokeMethod(
                owner, [owner, id, message = messageOf(failure)] { owner->deliverFailure(id, message); },
                Qt::QueuedConnection);
            return;
        }
        worker->addWatch(id, statement);
    });
}

void AppDatabase::stopWatch(quint64 id)
{
    m_watches.remove(id);
    if (m_closed)
        return;
    Worker* worker = m_worker.get();
    enqueue([worker, id](SqliteConnection* c, const std::exception_ptr&) {
        if (c)
            worker->removeWatch(id);
    });
}

void AppDatabase::deliverRows(quint64 id, const QList<SqlRow>& rows)
{
    if (WatchedQuery* watch = m_watches.value(id))
        watch->deliver(rows);
}

void AppDatabase::deliverFailure(quint64 id, const QString& message)
{
    if (WatchedQuery* watch = m_watches.value(id))
        watch->deliverFailure(message);
}

} // namespace kestrovel
