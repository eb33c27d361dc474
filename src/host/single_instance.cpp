/*
 * Decides by a lock file which process owns a data folder, and uses a local socket only to pass a
 * request between the two. acquire() tries the lock once: the winner listens, and a loser sends
 * one line and returns as Secondary. On the owner's side each connection goes through
 * takeConnection() to readMessage(), which emits raiseRequested().
 */
#include "single_instance.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace kestrovel {

namespace {

// The newline ends the message, so the reader can tell a whole one from a part.
constexpr QByteArrayView kRaiseMessage = "raise\n";
// A message longer than this is no message of ours.
constexpr qint64 kMaxMessageBytes = 64;

QString canonicalFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a folder that does not exist, so the cleaned absolute path
    // stands in.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool deliverRaise(const QString& name, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    const int ms = int(timeout.count());
    if (!socket.waitForConnected(ms))
        return false;
    socket.write(kRaiseMessage.data(), kRaiseMessage.size());
    // True once the bytes are written out; no reply is read.
    const bool written = socket.waitForBytesWritten(ms);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ms);
    return written;
}

} // namespace

QString SingleInstance::serverNameFor(const QString& folder)
{
    // 32 hex digits keep 128 bits of the hash, so with the 10-character prefix the name has 42
    // characters for any path.
    const QByteArray hash
        = QCryptographicHash::hash(canonicalFolder(folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("kestrovel-") + QString::fromLatin1(hash);
}

QString SingleInstance::lockFilePathFor(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("kestrovel.lock"));
}

SingleInstance::SingleInstance(Role role, const QString& folder) : m_role(role), m_lock(lockFilePathFor(folder)) { }

SingleInstance::~SingleInstance()
{
    // Closed here because m_lock is destroyed before the QObject base deletes its children:
    // otherwise the lock would be free while the old server still listened.
    if (m_server)
        m_server->close();
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const QString& folder, const Options& options)
{
    // Comes first because the lock file lives in the folder and the canonical path exists only
    // once the folder does.
    QDir().mkpath(folder);
    std::unique_ptr<SingleInstance> instance(new SingleInstance(Role::Primary, folder));
    // The app runs for hours: age alone must never make its lock stale; a lock whose process is gone is.
    instance->m_lock.setStaleLockTime(0);
    const QString name = serverNameFor(folder);
    if (instance->m_lock.tryLock(0)) {
        instance->listen(name);
        return instance;
    }
    // LockFailedError means another owner; any other error leaves this a Primary that does not
    // listen, so it never emits raiseRequested().
    if (instance->m_lock.error() != QLockFile::LockFailedError) {
        logLine(
            QStringLiteral("Single instance: cannot lock %1; running without the lock.").arg(lockFilePathFor(folder)));
        return instance;
    }
    instance->m_role = Role::Secondary;
    instance->m_raiseDelivered = deliverRaise(name, options.contactTimeout);
    if (!instance->m_raiseDelivered)
        logLine(QStringLiteral("Single instance: the running app did not answer the request to show its window."));
    return instance;
}

void SingleInstance::listen(const QString& name)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
    if (m_server->listen(name))
        return;
    // We hold the lock, so a socket of that name is left over from a crash.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        logLine(QStringLiteral("Single instance: cannot listen on %1 (%2); a later start cannot raise this window.")
                    .arg(name, m_server->errorString()));
}

void SingleInstance::takeConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The message may have arrived, and the sender left, before the connection was taken.
        readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxMessageBytes);
        if (line == kRaiseMessage.toByteArray())
            Q_EMIT raiseRequested();
    }
    // Only an unfinished line remains here: "rai" waits for the next readyRead, while 65 bytes
    // without a newline end the connection.
    if (socket->bytesAvailable() > kMaxMessageBytes)
        socket->abort();
}

} // namespace kestrovel
