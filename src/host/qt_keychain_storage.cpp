/*
 * Keeps secrets in the system keychain through one-shot QtKeychain jobs, under a service name
 * derived from the server address. Each operation makes a job, suspends until it finishes, then
 * turns its error code into a result or a KeychainError.
 */
#include "qt_keychain_storage.h"

#include "config.h"

#include <QHostAddress>
#include <QUrl>

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace kestrovel {

namespace {

// The coroutine resumes inside the job's finished signal, so deleting the job at once would
// destroy an object that is still emitting.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
    // The unique_ptr owns the job, and its error and text are read after it finishes.
    job->setAutoDelete(false);
    // Without a secure store the job fails instead of saving the secret in plain text.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job)
{
    throw KeychainError(std::string(what) + ": " + job.errorString().toStdString());
}

bool isThisComputer(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameService(const QUrl& a, const QUrl& b)
{
    const int defaultPort = 443;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}

} // namespace

QString keychainServiceFor(const QString& baseUrl)
{
    static const QString own = QStringLiteral("kestrovel");
    const QUrl url(baseUrl.trimmed());
    if (sameService(url, QUrl(config::defaultBaseUrl())))
        return own;
    const QString host = url.host().toLower();
    // An address without a host still gets its own name from its trimmed text.
    if (host.isEmpty())
        return own + QStringLiteral("@") + baseUrl.trimmed();
    // The port is left out for loopback hosts, so a local server keeps its entries when its port
    // changes.
    if (url.port() < 0 || isThisComputer(host))
        return own + QStringLiteral("@") + host;
    return own + QStringLiteral("@%1:%2").arg(host).arg(url.port());
}

QtKeychainStorage::QtKeychainStorage(QString service) : m_service(std::move(service)) { }

QCoro::Task<std::optional<QString>> QtKeychainStorage::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    // A missing entry is a normal answer, kept apart from a keychain that failed.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("keychain read failed", *job);
    co_return job->textData();
}

QCoro::Task<> QtKeychainStorage::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("keychain write failed", *job);
}

QCoro::Task<> QtKeychainStorage::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // Removing an absent key succeeds, so callers can repeat a removal.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("keychain delete failed", *job);
}

} // namespace kestrovel
