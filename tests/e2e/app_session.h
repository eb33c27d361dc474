#pragma once

#include "app_driver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <utility>
#include <vector>

namespace kestrovel::test {

// Where one start of the built `kestrovel` keeps its things, and what it talks to.
struct AppSessionOptions {
    // The built `kestrovel`.
    QString program;
    QString dataHome;
    QString configHome;
    QString baseUrl;
    // The control endpoint's socket and the start-up trace.
    QString socket;
    QString trace;
    // The product's own language; the texts the flows look for are its Spanish ones.
    QString language = QStringLiteral("es");
    // Further settings for this start, such as the frame log.
    std::vector<std::pair<QString, QString>> environment;
    // A program and its arguments that start `program` in their stead (own_keyring.sh, say), given the program as
    // its last argument. Such a wrapper passes SIGTERM on to the program and ends with its status.
    QStringList wrapper;
};

// One run of the host program, built with KESTROVEL_TEST_HOOKS, under the session that run_e2e.sh provides,
// with the simulated trainer and band, and a driver on its control endpoint. Killed at the end if still running.
class AppSession {
public:
    explicit AppSession(AppSessionOptions options) : m_options(std::move(options)), m_driver(m_options.socket) { }
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;
    ~AppSession()
    {
        m_driver.disconnect();
        // A wrapper killed outright would leave the program it started running: asked first to end it.
        if (!m_options.wrapper.isEmpty() && m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(20000);
        }
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts the program and connects the driver; false when either does not happen within `limit` (a loaded
    // machine and a sanitizer build take their time: a bound, never a pause).
    bool start(std::chrono::milliseconds limit = std::chrono::seconds{90})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_options.dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_options.configHome);
        env.insert(QStringLiteral("KESTROVEL_BASE_URL"), m_options.baseUrl);
        env.insert(QStringLiteral("KESTROVEL_BLUETOOTH"), QStringLiteral("simulated"));
        env.insert(QStringLiteral("KESTROVEL_CONTROL_SOCKET"), m_options.socket);
        env.insert(QStringLiteral("KESTROVEL_STARTUP_TRACE"), m_options.trace);
        env.insert(QStringLiteral("LANGUAGE"), m_options.language);
        for (const auto& [name, value] : m_options.environment)
            env.insert(name, value);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (m_options.wrapper.isEmpty())
            m_process.start(m_options.program, {});
        else
            m_process.start(m_options.wrapper.front(), m_options.wrapper.mid(1) << m_options.program);
        if (!m_process.waitForStarted(int(limit.count())))
            return false;
        return m_driver.connect(limit);
    }

    // Ctrl+Q, as a rider leaves; true when the program ended on its own with status 0 within `limit`.
    bool quit(std::chrono::milliseconds limit = std::chrono::seconds{30})
    {
        m_driver.key(QStringLiteral("Q"), QStringLiteral("ctrl"));
        m_driver.disconnect();
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, int(limit.count()))
            && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    AppDriver& driver() { return m_driver; }
    QProcess& process() { return m_process; }

private:
    AppSessionOptions m_options;
    AppDriver m_driver;
    QProcess m_process;
};

} // namespace kestrovel::test
