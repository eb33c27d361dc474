#include "dbus_display_sleep.h"
#include "loopback_wait.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// A stand-in for the desktop's screensaver: it hands out cookies and notes what was lifted.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::vector<uint> inhibited;
    std::vector<uint> lifted;

    int active() const { return int(inhibited.size()) - int(lifted.size()); }

public Q_SLOTS:
    uint Inhibit(const QString&, const QString&)
    {
        inhibited.push_back(m_next);
        return m_next++;
    }
    void UnInhibit(uint cookie) { lifted.push_back(cookie); }

private:
    uint m_next = 41;
};

class DbusDisplaySleepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_daemon.start(daemon,
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(test::waitUntil([this] { return m_daemon.canReadLine(); }, 5s));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_saverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("kestrovel-saver-side")));
        m_appBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("kestrovel-sleep-app-side")));
        ASSERT_TRUE(m_saverBus->isConnected());
        ASSERT_TRUE(m_appBus->isConnected());
    }

    void serve()
    {
        ASSERT_TRUE(m_saverBus->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_saverBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    void TearDown() override
    {
        m_appBus.reset();
        m_saverBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrovel-sleep-app-side"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrovel-saver-side"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    FakeScreenSaver saver;
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_saverBus;
    std::unique_ptr<QDBusConnection> m_appBus;
};

TEST_F(DbusDisplaySleepTest, HoldInhibitsOnceAndReleaseLiftsThatCookie)
{
    serve();
    DbusDisplaySleep sleep(*m_appBus);
    QSignalSpy answered(&sleep, &DbusDisplaySleep::answered);
    sleep.hold();
    sleep.hold();
    EXPECT_TRUE(sleep.isHeld());
    ASSERT_TRUE(test::waitUntil([&] { return sleep.cookie().has_value(); }, 5s));
    EXPECT_EQ(saver.inhibited, std::vector<uint>{41});

    sleep.release();
    sleep.release();
    EXPECT_FALSE(sleep.isHeld());
    ASSERT_TRUE(test::waitUntil([&] { return !saver.lifted.empty(); }, 5s));
    EXPECT_EQ(saver.lifted, std::vector<uint>{41});
    EXPECT_EQ(saver.active(), 0);
}

TEST_F(DbusDisplaySleepTest, AReleaseBeforeTheAnswerLiftsTheInhibitionWhenItComes)
{
    serve();
    DbusDisplaySleep sleep(*m_appBus);
    sleep.hold();
    sleep.release();
    ASSERT_TRUE(test::waitUntil([&] { return !saver.lifted.empty(); }, 5s));
    EXPECT_EQ(saver.active(), 0);
    EXPECT_FALSE(sleep.cookie().has_value());
}

TEST_F(DbusDisplaySleepTest, DestroyedWhileHeldItLiftsTheInhibition)
{
    serve();
    {
        DbusDisplaySleep sleep(*m_appBus);
        sleep.hold();
        ASSERT_TRUE(test::waitUntil([&] { return sleep.cookie().has_value(); }, 5s));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !saver.lifted.empty(); }, 5s));
    EXPECT_EQ(saver.active(), 0);
}

TEST_F(DbusDisplaySleepTest, WithoutAScreenSaverNothingHappens)
{
    DbusDisplaySleep sleep(*m_appBus);
    QSignalSpy answered(&sleep, &DbusDisplaySleep::answered);
    sleep.hold();
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_FALSE(sleep.cookie().has_value());
    sleep.release();
    EXPECT_FALSE(sleep.isHeld());
}

TEST(DbusDisplaySleep, WithoutABusNothingHappens)
{
    const QDBusConnection noBus(QStringLiteral("kestrovel-no-bus"));
    DbusDisplaySleep sleep(noBus);
    sleep.hold();
    EXPECT_TRUE(sleep.isHeld());
    sleep.release();
    EXPECT_FALSE(sleep.isHeld());
    EXPECT_FALSE(sleep.cookie().has_value());
}

} // namespace

#include "dbus_display_sleep_test.moc"
