/*
 * Checks that FrameLog, switched on by an environment variable that names a file, writes a line
 * with a time for the frames a window composes. One test makes the window repaint and reads the
 * growing file back; the other checks that no log object is made without a usable file name. The
 * variable is shared by the whole process, so the fixture removes it after each test.
 */
#include "frame_log.h"

#include "loopback_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

// The times of the frames logged in `file` so far.
std::vector<double> loggedFrames(const QString& file)
{
    std::vector<double> times;
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray& line : log.readAll().split('\n')) {
        // Other lines are passed over. The time starts after the six characters of the prefix, so
        // "frame 12.5" gives 12.5.
        if (line.startsWith("frame "))
            times.push_back(line.mid(6).toDouble());
    }
    return times;
}

class FrameLogTest : public ::testing::Test {
protected:
    void TearDown() override { qunsetenv(kFrameLogVariable); }

    QTemporaryDir dir;
    QWidget window;
};

TEST_F(FrameLogTest, LogsOneLineForEachFrameTheWindowComposes)
{
    const QString file = dir.filePath(QStringLiteral("frames.log"));
    qputenv(kFrameLogVariable, file.toUtf8());
    window.resize(200, 100);
    window.show();
    // The caller owns the returned log, and a null pointer means that logging is off.
    std::unique_ptr<FrameLog> log(FrameLog::fromEnvironment(&window));
    ASSERT_TRUE(log);

    // Each repaint asked for and let through is one more frame, at a later time.
    for (int frame = 1; frame <= 3; ++frame) {
        window.update();
        // Each frame is awaited before the next is asked for, because Qt merges pending updates
        // into one paint and three calls in a row could give a single frame. More frames than
        // asked for are accepted, since the window may repaint for reasons of its own.
        ASSERT_TRUE(waitUntil([&] { return loggedFrames(file).size() >= size_t(frame); })) << frame;
    }
    const std::vector<double> times = loggedFrames(file);
    ASSERT_GE(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i], times[i - 1]);

    // Once the log is gone the window composes on without it.
    log.reset();
    const size_t before = loggedFrames(file).size();
    // Unlike update(), repaint() paints before it returns, so a line still being logged would be
    // in the file by the next check.
    window.repaint();
    EXPECT_EQ(loggedFrames(file).size(), before);
}

TEST_F(FrameLogTest, NothingIsLoggedUnlessAWritableFileIsNamed)
{
    struct Case {
        const char* label;
        std::optional<QString> value;
    };
    // A variable that is set but empty is a different state from one that is not set, and both
    // must leave logging off. The last case names a file in a folder that does not exist, so it
    // cannot be opened.
    const Case cases[] = {
        {"unset", std::nullopt},
        {"empty", QString()},
        {"no such folder", dir.filePath(QStringLiteral("missing/frames.log"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.value)
            qputenv(kFrameLogVariable, c.value->toUtf8());
        else
            qunsetenv(kFrameLogVariable);
        std::unique_ptr<FrameLog> log(FrameLog::fromEnvironment(&window));
        EXPECT_FALSE(log);
    }
}

} // namespace
