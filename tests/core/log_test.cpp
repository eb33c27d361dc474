/*
 * Checks how lines travel from logLine to the installed sink through nested captures, swaps, no
 * sink at all and several threads. The sink is shared, so a test that replaces it has to put the
 * earlier one back.
 */
#include "core/log.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kestrovel;

TEST(LogTest, CaptureCollectsLinesAndRestoresThePreviousSink)
{
    LogCapture outer;
    {
        LogCapture inner;
        logLine(QStringLiteral("FTMS: no answer to op 0x5."));
        EXPECT_EQ(inner.lines(), QStringList{QStringLiteral("FTMS: no answer to op 0x5.")});
    }
    logLine(QStringLiteral("after"));
    EXPECT_EQ(outer.lines(), QStringList{QStringLiteral("after")});
}

TEST(LogTest, TheEntryInstallsTheSinkAndSwappingHandsItBack)
{
    QStringList seen;
    // The sink writes into a local list by reference, so it must be uninstalled before this test
    // returns.
    const LogSink installedByMain = setLogSink([&seen](const QString& line) { seen << line; });
    ASSERT_TRUE(installedByMain) << "the test main installs a sink at start";

    logLine(QStringLiteral("one"));
    const LogSink ours = setLogSink(installedByMain);
    ASSERT_TRUE(ours);
    // Calling the returned sink directly shows that the swap handed back the very one installed
    // above.
    ours(QStringLiteral("two"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST(LogTest, WithoutASinkLinesGoToStandardError)
{
    const LogSink installedByMain = setLogSink({});
    testing::internal::CaptureStderr();
    logLine(QStringLiteral("Bluetooth: adapter off"));
    writeLogLineToStandardError(QStringLiteral("ü"));
    const std::string written = testing::internal::GetCapturedStderr();
    setLogSink(installedByMain);
    EXPECT_EQ(written, "Bluetooth: adapter off\n\xc3\xbc\n");
}

TEST(LogTest, LinesFromSeveralThreadsAllArrive)
{
    LogCapture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logLine(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    // Joining first guarantees that all 4 x 200 = 800 lines were logged before they are counted.
    for (std::thread& thread : threads)
        thread.join();

    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(lines.contains(QStringLiteral("thread %1 line %2").arg(t).arg(kLines - 1))) << t;
}
