#pragma once

#include "loopback_wait.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestrovel::test {

// A private session bus from dbus-daemon, with one connection for a stand-in desktop service and one for the app
// under test, so no test reaches the machine's own bus. Skipped where dbus-daemon is not installed.
class PrivateSessionBusTest : public ::testing::Test {
protected:
    // Starts the daemon and connects both sides under these connection names; call it from SetUp().
    void startBus(QString serviceSide, QString appSide)
    {
        using namespace std::chrono_literals;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_serviceSide = std::move(serviceSide);
        m_appSide = std::move(appSide);
        m_daemon.start(daemon,
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([this] { return m_daemon.canReadLine(); }, 5s));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_serviceSide));
        m_appBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_appSide));
        ASSERT_TRUE(m_serviceBus->isConnected());
        ASSERT_TRUE(m_appBus->isConnected());
    }

    // Puts the stand-in's slots on the service side at `path` and takes the well-known `service` name.
    void serveObject(QObject* object, const QString& path, const QString& service)
    {
        ASSERT_TRUE(m_serviceBus->registerObject(path, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_serviceBus->registerService(service));
    }

    void TearDown() override
    {
        m_appBus.reset();
        m_serviceBus.reset();
        if (!m_appSide.isEmpty())
            QDBusConnection::disconnectFromBus(m_appSide);
        if (!m_serviceSide.isEmpty())
            QDBusConnection::disconnectFromBus(m_serviceSide);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    std::unique_ptr<QDBusConnection> m_appBus;

private:
    QString m_serviceSide;
    QString m_appSide;
};

} // namespace kestrovel::test
