#include "multiplayer/seeded_random.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(SeededRandomTest, GivesTheSplitMix64Sequence)
{
    // The published first outputs of SplitMix64 from seed 0; any platform must give exactly these.
    SeededRandom random(0);
    EXPECT_EQ(random.nextUint64(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(random.nextUint64(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(random.nextUint64(), 0x06C45D188009454FULL);
}

TEST(SeededRandomTest, SameSeedSameDrawsAndDoublesStayInUnitRange)
{
    SeededRandom a(97);
    SeededRandom b(97);
    SeededRandom other(98);
    bool differs = false;
    for (int i = 0; i < 10'000; ++i) {
        const double x = a.nextDouble();
        ASSERT_EQ(x, b.nextDouble());
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        differs = differs || x != other.nextDouble();
    }
    EXPECT_TRUE(differs);
    // The top 53 bits: the first double from seed 0.
    EXPECT_EQ(SeededRandom(0).nextDouble(), double(0xE220A8397B1DCDAFULL >> 11) / 9007199254740992.0);
}

} // namespace
