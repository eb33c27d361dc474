#include "backend/backend_client.h"
#include "core/json_read.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// The stand-in as scripts start it: its own process, reporting its address and demo account on standard output.
class StandinProgram {
public:
    explicit StandinProgram(const QStringList& arguments)
    {
        m_process.setProgram(QStringLiteral(KESTROVEL_STANDIN_PROGRAM));
        m_process.setArguments(arguments);
        m_process.start();
    }

    ~StandinProgram()
    {
        // A test that leaves early on a failed ASSERT still passes through here, so the child
        // process is told to end; after stop() or a normal exit there is nothing to do.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }

    // The stand-in's standard output once it has printed `lines` lines (or ended).
    QString output(int lines)
    {
        // Each read takes away what it returns and a line may arrive in parts, so the output is
        // gathered in m_output. The wait also ends with the process, so a failed start does not
        // cost the full 30 seconds.
        test::waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.count('\n') >= lines || m_process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds{30});
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }

    int exitCode()
    {
        m_process.waitForFinished(10000);
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is reported
        // as -1.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QString captured(const QString& text, const QString& pattern)
{
    // MultilineOption lets ^ and $ match at every line, so a pattern can pick its line out of the
    // whole output. No match gives an empty string.
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).captured(1);
}

template <typename T>
test::TaskResult<T> finish(QCoro::Task<T>&& task)
{
    auto result = test::track(std::move(task));
    EXPECT_TRUE(test::waitDone(result)) << "the task did not finish";
    return result;
}

TEST(StandinProgram, PrintsItsFreePortAndDemoAccountAndKeepsThemAcrossRestarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("standin.json"));
    const QStringList arguments{QStringLiteral("--port"),         QStringLiteral("0"),
                                QStringLiteral("--quiet"),        QStringLiteral("--verify-at-once"),
                                QStringLiteral("--state"),        state,
                                QStringLiteral("--demo-account"), QStringLiteral("demo@example.com")};
    FakeClock clock;
    FakeScheduler scheduler{clock};

    QString password;
    QString token;
    {
        StandinProgram program(arguments);
        const QString out = program.output(2);
        const QString baseUrl
            = captured(out, QStringLiteral("^Kestrovel stand-in service on (http://127\\.0\\.0\\.1:\\d+)$"));
        password = captured(out, QStringLiteral("^Demo account: demo@example\\.com password: (\\S+)$"));
        ASSERT_FALSE(baseUrl.isEmpty()) << out.toStdString() << program.errors().toStdString();
        ASSERT_FALSE(password.isEmpty()) << out.toStdString();
        EXPECT_FALSE(baseUrl.endsWith(QLatin1String(":0")));

        BackendClient client(baseUrl, scheduler);
        const auto signedIn = finish(client.login(QStringLiteral("demo@example.com"), password));
        ASSERT_FALSE(signedIn.failed()) << signedIn.errorMessage();
        EXPECT_EQ(optionalBool(signedIn.value(), "emailVerified"), true);
        token = requireText(signedIn.value(), "token");

        // --verify-at-once: a new account starts verified.
        const auto registered = finish(client.registerAccount(
            {.email = "ana@example.com", .password = "Secreto123", .name = "Ana", .username = "ana", .ftpWatts = 240}));
        EXPECT_EQ(optionalBool(registered.value(), "emailVerified"), true);
        program.stop();
    }

    // The arguments are the same, and so is the state file: the password must match, the old token
    // must still be accepted, and the account registered over HTTP must still sign in.
    StandinProgram again(arguments);
    const QString out = again.output(2);
    EXPECT_EQ(captured(out, QStringLiteral("^Demo account: demo@example\\.com password: (\\S+)$")), password);
    BackendClient client(captured(out, QStringLiteral("^Kestrovel stand-in service on (\\S+)$")), scheduler);
    EXPECT_FALSE(finish(client.heartbeat(token)).failed());
    EXPECT_FALSE(finish(client.login(QStringLiteral("ana@example.com"), QStringLiteral("Secreto123"))).failed());
}

TEST(StandinProgram, RefusesAStateFileItCannotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("standin.json"));
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This is valid JSON, but "users" is a number where a list is required, so the refusal has to
    // come from the shape and not from the syntax.
    file.write("{\"users\": 1}");
    file.close();

    StandinProgram program({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), state});
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.errors().contains(state));
    // The file is left for the developer to look at.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"users\": 1}"));
}

} // namespace
