/*
 * Feeds hex-coded values to parseIndoorBikeData and checks which metrics come out. A table of
 * cases runs through one parameterised test, covering units, rounding, skipped fields and values
 * cut short. A separate test cuts one long value at every length to check that the parser stays
 * within its input.
 */
#include "trainer/ble/indoor_bike_data.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// An empty expected means the parser must return nothing at all. A metric left out of expected
// must be absent from the result too, not merely zero: cadence 0 and no cadence are different
// outcomes.
struct Case {
    const char* name;
    const char* hex;
    std::optional<TrainerMetrics> expected;
};

// Every field up to heart rate. Flags FE 03: bits 1-9 set, so speed, average speed, cadence, average cadence,
// distance (3 bytes), resistance, power, average power, energy (5 bytes) and heart rate follow.
constexpr const char* kEveryField = "FE03"
                                    "C409"
                                    "1111"
                                    "B400"
                                    "2222"
                                    "333333"
                                    "4444"
                                    "C800"
                                    "5555"
                                    "6666666666"
                                    "8C";

// Flags are the first two bytes, low byte first. Bit 0 clear means the instantaneous speed is present.
const Case kCases[] = {
    {"speed, cadence and power", "4400C409B400C800", TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 25.0}},
    {"more data set and nothing else", "0100", std::nullopt},
    {"more data set with stray bytes", "0100C409", std::nullopt},
    {"speed only", "00001027", TrainerMetrics{.speedKmh = 100.0}},
    {"speed at its largest value", "0000FFFF", TrainerMetrics{.speedKmh = 655.35}},
    {"power FF FF is minus one", "4100FFFF", TrainerMetrics{.power = -1}},
    {"power 0x8000 is the most negative", "41000080", TrainerMetrics{.power = -32768}},
    {"power 0x7FFF", "4100FF7F", TrainerMetrics{.power = 32767}},
    {"cadence 181 half turns rounds up to 91", "0500B500", TrainerMetrics{.cadence = 91}},
    {"cadence 179 half turns rounds up to 90", "0500B300", TrainerMetrics{.cadence = 90}},
    {"cadence 1 half turn rounds up to 1", "05000100", TrainerMetrics{.cadence = 1}},
    {"cadence 0", "05000000", TrainerMetrics{.cadence = 0}},
    {"cadence 0xFFFF half turns", "0500FFFF", TrainerMetrics{.cadence = 32768}},
    {"heart rate only", "010248", TrainerMetrics{.heartRate = 72}},
    {"every field up to heart rate, skipped ones stepped over", kEveryField,
     TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 25.0, .heartRate = 140}},
    {"average speed and cadence skipped before power",
     "4B00"
     "1111"
     "2222"
     "C800",
     TrainerMetrics{.power = 200}},
    {"distance and resistance skipped before power",
     "7100"
     "333333"
     "4444"
     "FA00",
     TrainerMetrics{.power = 250}},
    {"energy skipped before heart rate",
     "0103"
     "6666666666"
     "64",
     TrainerMetrics{.heartRate = 100}},
    {"bits 10 to 12 are not read", "441CC409B400C800FFFFFFFF",
     TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 25.0}},
    {"heart rate byte missing keeps the other fields", "4402C409B400C800",
     TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 25.0}},
    {"power cut to one byte", "4400C409B400C8", TrainerMetrics{.cadence = 90, .speedKmh = 25.0}},
    {"cadence cut off drops power after it", "4400C409B4", TrainerMetrics{.speedKmh = 25.0}},
    {"distance cut off drops power after it",
     "5100"
     "3333",
     std::nullopt},
    // A cut-off speed must not let the heart-rate read take the speed's byte.
    {"speed cut off before heart rate", "000210", std::nullopt},
    {"cadence cut off before heart rate", "050210", std::nullopt},
    {"flags only", "4400", std::nullopt},
    {"one byte", "44", std::nullopt},
    {"empty", "", std::nullopt},
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter, so a
// failing case shows its name and bytes instead of a raw dump of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name << " [" << c.hex << "]";
}

class IndoorBikeDataTest : public ::testing::TestWithParam<Case> { };

// In 4400C409B400C800 the flags are 0x0044, so speed, cadence and power follow: 0x09C4 is 2500
// hundredths, or 25.0 km/h, 0x00B4 is 180 half turns, or 90 rpm, and 0x00C8 is 200 W. Cut after
// B4, only the speed is whole, and the result keeps just that.
TEST_P(IndoorBikeDataTest, ParsesWhatIsWhole)
{
    const Case& c = GetParam();
    const QByteArray value = QByteArray::fromHex(c.hex);
    const auto parsed = parseIndoorBikeData(value);
    // Has to stop the test on a mismatch, since the lines below dereference both sides. When both
    // are empty there is nothing left to compare.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
    if (!parsed)
        return;
    // These compare optional with optional, so an unexpected metric fails just as a wrong number
    // does.
    EXPECT_EQ(parsed->power, c.expected->power) << c.name;
    EXPECT_EQ(parsed->cadence, c.expected->cadence) << c.name;
    EXPECT_EQ(parsed->heartRate, c.expected->heartRate) << c.name;
    // Speed is compared in two steps because EXPECT_DOUBLE_EQ takes plain doubles. It allows for
    // rounding in values such as 655.35, which binary floating point can't hold exactly.
    ASSERT_EQ(parsed->speedKmh.has_value(), c.expected->speedKmh.has_value()) << c.name;
    if (parsed->speedKmh) {
        EXPECT_DOUBLE_EQ(*parsed->speedKmh, *c.expected->speedKmh) << c.name;
    }
}

// Each row of kCases becomes a test of its own, so adding a case takes only a new row.
INSTANTIATE_TEST_SUITE_P(Vectors, IndoorBikeDataTest, ::testing::ValuesIn(kCases));

TEST(IndoorBikeDataPrefixTest, EveryPrefixOfAFullValueParsesWithoutReadingPastItsEnd)
{
    // Each prefix lives in its own allocation, so a read past its end is caught by the sanitizer build.
    const QByteArray full = QByteArray::fromHex(kEveryField);
    // The full value has 25 bytes, and both ends are included: the loop runs from the empty value
    // to the whole one.
    for (qsizetype n = 0; n <= full.size(); ++n) {
        const QByteArray prefix(full.constData(), n);
        const auto parsed = parseIndoorBikeData(prefix);
        // The heart rate is the last byte, so even the 24-byte prefix must not report one. The
        // check works in one direction only; the table row with the same bytes is what requires
        // 140 from the whole value.
        if (parsed && parsed->heartRate) {
            EXPECT_EQ(n, full.size()) << "heart rate only from the whole value";
        }
    }
}

} // namespace
