/*
 * Checks the bytes of the FTMS control point commands, the reading of feature values and
 * responses, and the delays between reconnection attempts. These are plain functions from input to
 * output, so each test compares a table or a few values and needs no device or clock.
 */
#include "trainer/ble/ftms_control_point.h"
#include "trainer/reconnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Gives bytes in the form used by the tables, for example "05 C8 00".
std::string hexOf(const QByteArray& bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

// The value follows the op code with its low byte first: 200 is 0x00C8 and goes out as C8 00.
// Values outside the range are clamped and do not wrap, so 40000 becomes 32767, or FF 7F.
TEST(FtmsControlPointTest, TargetPowerIsASignedSixteenBitValueClampedToItsRange)
{
    const struct {
        int watts;
        const char* bytes;
    } cases[] = {
        {200, "05 C8 00"},
        {0, "05 00 00"},
        {-1, "05 FF FF"},
        {32767, "05 FF 7F"},
        {40000, "05 FF 7F"},
        {-40000, "05 00 80"},
        {std::numeric_limits<int>::max(), "05 FF 7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexOf(ftms::targetPowerCommand(c.watts)), c.bytes) << c.watts;
}

// The grade is a fraction: 0.05 is 5 %, or 500 hundredths, 0x01F4, sent as F4 01. Half a
// hundredth, 0.00005, rounds to 1 and its negative to -1. Huge finite grades clamp to the limits,
// but NaN and both infinities become a flat 0.
TEST(FtmsControlPointTest, GradeIsInHundredthsOfAPercentRoundedHalfAwayAfterClamping)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double grade;
        const char* bytes;
    } cases[] = {
        {0.05, "11 00 00 F4 01 32 33"},     {-0.035, "11 00 00 A2 FE 32 33"},  {0.00005, "11 00 00 01 00 32 33"},
        {-0.00005, "11 00 00 FF FF 32 33"}, {0.00004, "11 00 00 00 00 32 33"}, {0.0, "11 00 00 00 00 32 33"},
        {3.2767, "11 00 00 FF 7F 32 33"},   {10.0, "11 00 00 FF 7F 32 33"},    {-10.0, "11 00 00 00 80 32 33"},
        {1e300, "11 00 00 FF 7F 32 33"},    {-1e300, "11 00 00 00 80 32 33"},  {std::nan(""), "11 00 00 00 00 32 33"},
        {inf, "11 00 00 00 00 32 33"},      {-inf, "11 00 00 00 00 32 33"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexOf(ftms::simulationCommand(c.grade)), c.bytes) << c.grade;
}

TEST(FtmsControlPointTest, PlainCommandsAndStop)
{
    EXPECT_EQ(hexOf(ftms::plainCommand(ftms::RequestControl)), "00");
    EXPECT_EQ(hexOf(ftms::plainCommand(ftms::StartOrResume)), "07");
    EXPECT_EQ(hexOf(ftms::stopCommand()), "08 01");
}

// Read with the low byte first: 01 02 03 04 becomes 0x04030201, and later bytes are ignored. Seven
// bytes do not hold the whole field, so the result is empty.
TEST(FtmsControlPointTest, TargetSettingFeaturesAreBytesFourToSeven)
{
    EXPECT_EQ(ftms::targetSettingFeatures(QByteArray::fromHex("0240000008200000")), 0x2008u);
    EXPECT_EQ(ftms::targetSettingFeatures(QByteArray::fromHex("FFFFFFFF01020304AABBCCDD")), 0x04030201u);
    EXPECT_EQ(ftms::targetSettingFeatures(QByteArray::fromHex("02400000082000")), std::nullopt);
    EXPECT_EQ(ftms::targetSettingFeatures(QByteArray()), std::nullopt);
}

TEST(FtmsControlPointTest, OnlyResponseCodeIndicationsOfThreeBytesOrMoreAreResponses)
{
    const auto ok = ftms::parseControlPointResponse(QByteArray::fromHex("800501"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->requestOpCode, 0x05);
    EXPECT_EQ(ok->result, 0x01);
    EXPECT_TRUE(ftms::parseControlPointResponse(QByteArray::fromHex("80110400FF")));
    EXPECT_FALSE(ftms::parseControlPointResponse(QByteArray::fromHex("8005")));
    EXPECT_FALSE(ftms::parseControlPointResponse(QByteArray::fromHex("810501")));
    EXPECT_FALSE(ftms::parseControlPointResponse(QByteArray()));
}

TEST(ReconnectionTest, BackOffDoublesFromOneSecondUpToTen)
{
    const Millis expected[] = {1s, 2s, 4s, 8s, 10s, 10s, 10s};
    for (int attempts = 0; attempts < int(std::size(expected)); ++attempts)
        EXPECT_EQ(reconnectDelay(attempts), expected[attempts]) << attempts;
    // A very large attempt count must stay at the limit; doubling without a cap would overflow
    // long before this.
    EXPECT_EQ(reconnectDelay(1000), 10s);
}

} // namespace
