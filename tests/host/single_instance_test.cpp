/*
 * Checks that one data folder has at most one primary instance, and that later starts ask it to
 * show itself and step aside. acquire() decides the role from a lock file in the folder and
 * contacts the primary through a local socket whose name comes from the folder's path. Both sides
 * live in this one process, so the primary handles a request only when events are processed, which
 * waitUntil allows for. The returned object holds the role: while it lives, the folder stays
 * taken.
 */
#include "loopback_wait.h"
#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Only builds the path. Tests that place a lock file themselves must create the folder first,
    // while acquire() also copes with one that does not exist yet.
    QString folder(const QString& name = QStringLiteral("data")) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, ASecondStartRaisesTheFirstAndStepsAside)
{
    auto first = SingleInstance::acquire(folder());
    ASSERT_TRUE(first->isPrimary());
    // Connected before the second start, or its request could go by uncounted.
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);

    auto second = SingleInstance::acquire(folder());
    EXPECT_EQ(second->role(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(second->raiseDelivered());
    // Delivery is known as soon as acquire() returns, but the primary's signal comes only once its
    // events are processed, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return raised.count() == 1; }));

    // A third start does the same, so the primary keeps listening after the first request.
    auto third = SingleInstance::acquire(folder());
    EXPECT_EQ(third->role(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(test::waitUntil([&] { return raised.count() == 2; }));
}

TEST_F(SingleInstanceTest, EveryFolderHasItsOwnInstance)
{
    auto one = SingleInstance::acquire(folder(QStringLiteral("one")));
    auto other = SingleInstance::acquire(folder(QStringLiteral("other")));
    // Both are alive at the same time, so the second would be refused if the lock were not tied to
    // the folder.
    EXPECT_TRUE(one->isPrimary());
    EXPECT_TRUE(other->isPrimary());
    EXPECT_TRUE(QFile::exists(SingleInstance::lockFilePathFor(folder(QStringLiteral("one")))));
}

TEST_F(SingleInstanceTest, TheFolderIsFreeAgainOnceThePrimaryIsGone)
{
    auto first = SingleInstance::acquire(folder());
    ASSERT_TRUE(first->isPrimary());
    // Destroying the primary is what frees the folder; the lock file goes with it.
    first.reset();
    EXPECT_FALSE(QFile::exists(SingleInstance::lockFilePathFor(folder())));
    auto next = SingleInstance::acquire(folder());
    EXPECT_TRUE(next->isPrimary());
}

// Gives the id of a process that has run and ended, or -1 if it could not be started, which the
// caller's check for a positive id catches.
qint64 pidOfAFinishedProcess()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    if (!process.waitForStarted())
        return -1;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// A crash leaves the lock file (naming a process that no longer runs) and the socket file behind.
TEST_F(SingleInstanceTest, WhatACrashLeftBehindDoesNotBlockTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString lockPath = SingleInstance::lockFilePathFor(folder());
    QByteArray content;
    {
        // Takes a real lock only to get content in the format QLockFile itself writes. It is read
        // before unlock(), which removes the file.
        QLockFile lock(lockPath);
        ASSERT_TRUE(lock.tryLock(0));
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        content = file.readAll();
        lock.unlock();
    }
    const qint64 deadPid = pidOfAFinishedProcess();
    ASSERT_GT(deadPid, 0);
    // The first line is the process id. With "123" followed by a newline, indexOf gives 3 and
    // mid(3) keeps everything from that newline on, so only the id is exchanged and the other
    // lines still describe this machine.
    content = QByteArray::number(deadPid) + content.mid(content.indexOf('\n'));
    {
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // On Unix a local server with a plain name has its socket file in the temporary folder. An
    // ordinary file at that path stands for the leftover and would keep a new server from
    // listening there.
    QFile socketLeftover(QDir(QDir::tempPath()).filePath(SingleInstance::serverNameFor(folder())));
    ASSERT_TRUE(socketLeftover.open(QIODevice::WriteOnly));
    socketLeftover.close();

    auto started = SingleInstance::acquire(folder());
    ASSERT_TRUE(started->isPrimary());
    QSignalSpy raised(started.get(), &SingleInstance::raiseRequested);
    // Being primary is not enough: a second start has to get through, which proves that the new
    // server listens despite the leftover file.
    auto second = SingleInstance::acquire(folder());
    EXPECT_EQ(second->role(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(test::waitUntil([&] { return raised.count() == 1; }));
}

TEST_F(SingleInstanceTest, AHeldFolderWhoseOwnerDoesNotListenStillStepsAside)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Holds the lock without any server behind it, like an owner that is hanging or still starting
    // up.
    QLockFile held(SingleInstance::lockFilePathFor(folder()));
    ASSERT_TRUE(held.tryLock(0));

    // Nothing will answer, so the short timeout bounds how long this start keeps trying.
    auto second = SingleInstance::acquire(folder(), {.contactTimeout = std::chrono::milliseconds{200}});
    EXPECT_EQ(second->role(), SingleInstance::Role::Secondary);
    EXPECT_FALSE(second->raiseDelivered());
}

TEST_F(SingleInstanceTest, OnlyTheRaiseMessageRaises)
{
    auto first = SingleInstance::acquire(folder());
    ASSERT_TRUE(first->isPrimary());
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);

    QLocalSocket stranger;
    stranger.connectToServer(SingleInstance::serverNameFor(folder()));
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("quit\n");
    // Together with "quit" and its newline this makes 205 bytes that are no raise request, the
    // last 200 without a line end. The primary must drop the connection instead of waiting for
    // more.
    stranger.write(QByteArray(200, 'x'));
    ASSERT_TRUE(stranger.waitForBytesWritten(2000));
    EXPECT_TRUE(test::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raised.count(), 0);

    // After turning the stranger away, the primary must still serve a proper request, and the
    // count of 1 comes from this start alone.
    auto second = SingleInstance::acquire(folder());
    ASSERT_TRUE(test::waitUntil([&] { return raised.count() == 1; }));
}

TEST(SingleInstanceName, IsShortStableAndDistinct)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two nested names of 180 and 60 characters: each is allowed as a folder name, but the whole
    // path is longer than a Unix socket address can hold, so the name cannot simply be the path.
    const QString deep = dir.filePath(QString(180, QLatin1Char('a')) + QStringLiteral("/") + QString(60, 'b'));
    ASSERT_TRUE(QDir().mkpath(deep));

    const QString name = SingleInstance::serverNameFor(deep);
    EXPECT_LE(name.size(), 48);
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
    // The same folder written differently must give the same name, or two starts could miss each
    // other.
    EXPECT_EQ(SingleInstance::serverNameFor(deep + QStringLiteral("/./")), name);
    EXPECT_NE(SingleInstance::serverNameFor(deep + QStringLiteral("x")), name);
    EXPECT_NE(SingleInstance::serverNameFor(dir.path()), name);

    // A long folder still gets a working instance.
    auto first = SingleInstance::acquire(deep);
    EXPECT_TRUE(first->isPrimary());
    // The lock alone would make this one secondary; the delivered request shows that the short
    // name also works as a socket.
    auto second = SingleInstance::acquire(deep);
    EXPECT_TRUE(second->raiseDelivered());
}

} // namespace
