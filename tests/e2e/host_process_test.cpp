/*
 * Runs the host program and the run script as plain child processes, without the control driver,
 * and judges them from outside: by the start-up trace, the exit status, the printed output, /proc
 * and the store file. A test launches a process, waits until its trace is complete, and only then
 * signals it or starts a second one. The fixture owns the launched processes, so one left over
 * from a failed assertion is still ended in TearDown().
 */
#include "e2e_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <memory>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

// A start of the host program with the app's first screen shown: its trace holds both lines.
bool traceComplete(const QString& file)
{
    // A missing file or a half-written trace just means "not yet": the file is opened and read
    // from the beginning at each poll.
    QFile trace(file);
    if (!trace.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = trace.readAll();
    return text.contains("first-frame ") && text.contains("first-screen ");
}

// The built programs, run as a rider's desktop would run them, against the stand-in in this process.
class HostProcessTest : public E2eFixture {
protected:
    void TearDown() override
    {
        // The processes go before the base class cleans up, since it removes the account's
        // keychain record and a running app might still be using it.
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        E2eFixture::TearDown();
    }

    // Starts within one test share their data and settings folders, and so the store; only the
    // trace differs.
    QProcessEnvironment environment(const QString& trace) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        env.insert(QStringLiteral("KESTROVEL_BASE_URL"), standin.baseUrl());
        env.insert(QStringLiteral("KESTROVEL_BLUETOOTH"), QStringLiteral("simulated"));
        env.insert(QStringLiteral("KESTROVEL_STARTUP_TRACE"), trace);
        return env;
    }

    // Returns without waiting for the start. The reference stays valid when later launches grow
    // the vector, because the vector holds pointers. By default only standard output can be read
    // back; a test that needs the error output too passes MergedChannels.
    QProcess& launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                     QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(channels);
        process->start(program, arguments);
        processes.push_back(std::move(process));
        return *processes.back();
    }

    QProcess& launchHost(const QString& trace)
    {
        return launch(QStringLiteral(KESTROVEL_HOST_PROGRAM), {}, environment(trace));
    }

    // Start-up under a sanitizer on a loaded two-core machine takes its time; a failure, never a pause.
    static bool waitForTrace(const QString& file, const QProcess& process)
    {
        // The wait also ends when the process does, so that a crash fails at once and not after 90
        // seconds. That is why the trace is checked again: a program that died after "first-frame
        // " ends the wait but still gives false.
        return waitUntil([&] { return traceComplete(file) || process.state() == QProcess::NotRunning; },
                         std::chrono::seconds{90})
            && traceComplete(file);
    }

    static bool exitsWithin(QProcess& process, std::chrono::milliseconds limit)
    {
        // Tells only that the process is gone; how it ended is for the caller to check.
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
    }

    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(HostProcessTest, SigtermAndSigintLeaveThroughTheExitWithASoundStore)
{
    struct Case {
        const char* label;
        int signal;
    };
    // The second start finds the store the first one left.
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One trace for each signal: with a shared file, the complete trace of the SIGTERM run
        // would end the wait of the SIGINT run before its program was up.
        const QString trace = traceFile(QString::fromLatin1(c.label));
        QProcess& host = launchHost(trace);
        ASSERT_TRUE(host.waitForStarted(10000)) << host.errorString().toStdString();
        ASSERT_TRUE(waitForTrace(trace, host)) << "the first screen was not shown";

        ASSERT_EQ(::kill(pid_t(host.processId()), c.signal), 0);
        ASSERT_TRUE(exitsWithin(host, std::chrono::seconds{10}));
        // A process that a signal kills by default action is reported as CrashExit, so a normal
        // exit with status 0 shows that the program handled the signal itself.
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    }
}

TEST_F(HostProcessTest, ASecondStartHandsOverToTheRunningOne)
{
    QProcess& first = launchHost(traceFile());
    // The first start must be up before the second begins, or there might be nobody to hand over
    // to.
    ASSERT_TRUE(waitForTrace(traceFile(), first));

    QProcess& second = launch(QStringLiteral(KESTROVEL_HOST_PROGRAM), {},
                              environment(traceFile(QStringLiteral("second-trace"))), QProcess::MergedChannels);
    ASSERT_TRUE(exitsWithin(second, std::chrono::seconds{60}));
    const QString said = QString::fromUtf8(second.readAll());
    EXPECT_TRUE(said.contains(QStringLiteral("its window was raised"))) << said.toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(traceFile(QStringLiteral("second-trace")))) << "the second start opened no window";
    EXPECT_EQ(first.state(), QProcess::Running);

    // On Unix terminate() sends SIGTERM, so this also shows that the first program still leaves
    // properly after the handover.
    first.terminate();
    ASSERT_TRUE(exitsWithin(first, std::chrono::seconds{10}));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

// The process ids of the children of `pid`.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    // The kernel lists children under the thread that created them, so the lists of all threads
    // are gathered.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The ids are separated by spaces with one after the last: "12 34 " splits into "12", "34"
        // and an empty piece, which is skipped.
        for (const QByteArray& id : file.readAll().split(' ')) {
            if (!id.trimmed().isEmpty())
                children << id.trimmed().toLongLong();
        }
    }
    return children;
}

std::optional<qint64> childNamed(qint64 pid, const QByteArray& name)
{
    // Looks at direct children only. The name in comm ends with a newline, hence the trimming, and
    // the kernel cuts it to 15 characters, so a longer `name` would never match.
    for (qint64 child : childrenOf(pid)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return child;
    }
    return std::nullopt;
}

TEST_F(HostProcessTest, TheRunScriptReachesTheFirstScreen)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTROVEL_BUILD_DIR"), QStringLiteral(KESTROVEL_BUILD_DIR));
    env.insert(QStringLiteral("KESTROVEL_RUN_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("KESTROVEL_STARTUP_TRACE"), traceFile());
    // A value inherited from the caller's environment must not reach the script.
    env.remove(QStringLiteral("KESTROVEL_BLUETOOTH"));
    QProcess& script = launch(QStringLiteral("bash"),
                              {QStringLiteral(KESTROVEL_SOURCE_DIR "/scripts/run.sh"), QStringLiteral("--no-build")},
                              env, QProcess::MergedChannels);
    // The message is evaluated only on failure, so on success the output is still unread for the
    // checks at the end.
    ASSERT_TRUE(waitForTrace(traceFile(), script)) << script.readAll().toStdString();

    const std::optional<qint64> app = childNamed(script.processId(), "kestrovel");
    ASSERT_TRUE(app.has_value()) << "the app runs under the script";
    // The signal goes to the app and not to the script, which is then expected to end by itself
    // with status 0.
    ASSERT_EQ(::kill(pid_t(*app), SIGTERM), 0);
    ASSERT_TRUE(exitsWithin(script, std::chrono::seconds{10}));
    const QString output = QString::fromUtf8(script.readAll());
    EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Demo account: "))) << output.toStdString();
}

} // namespace
