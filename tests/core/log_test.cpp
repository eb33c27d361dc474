#include "core/log.h"
#include "log_capture.h"

#include <gtest/gtest.h>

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
