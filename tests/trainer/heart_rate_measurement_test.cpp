#include "trainer/ble/heart_rate_measurement.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

struct Case {
    const char* hex;
    std::optional<int> bpm;
};

const Case kCases[] = {
    {"0048", 72},           {"014801", 328},      {"01FFFF", 65535},  {"00FF", 255},
    {"0148", std::nullopt},                                                         // uint16 form cut short
    {"01", std::nullopt},   {"00", std::nullopt}, {"", std::nullopt}, {"065A", 90}, // sensor contact bits are ignored
    {"1048E803", 72},                                                               // RR intervals are ignored
    {"0948000100", 72},                                                             // energy expended is ignored
    {"1F48000100E803", 72},                                                         // every other flag set, uint16 form
};

TEST(HeartRateMeasurementTest, ReadsTheBeatsPerMinuteInBothForms)
{
    for (const Case& c : kCases) {
        const QByteArray value = QByteArray::fromHex(c.hex);
        EXPECT_EQ(parseHeartRateMeasurement(value), c.bpm) << c.hex;
    }
}

} // namespace
