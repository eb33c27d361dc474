/*
 * Checks the rounding, truncating, clamping and saturating helpers at the values where plain C++
 * arithmetic goes wrong or is undefined: halves, NaN, infinities and the integer limits.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumbersTest, RoundsHalvesAwayFromZero)
{
    struct Case {
        double in;
        int out;
    };
    // Rounding halves to even would turn 2.5 into 2 and 90.5 into 90, so these rows rule it out.
    const Case cases[] = {{0.5, 1},  {1.5, 2},    {2.5, 3},   {-0.5, -1}, {-2.5, -3},
                          {2.49, 2}, {-2.49, -2}, {90.5, 91}, {0.0, 0},   {-0.0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(roundToInt(c.in), c.out) << c.in;
        EXPECT_EQ(roundHalfAway(c.in), double(c.out)) << c.in;
    }
}

TEST(NumbersTest, ConversionsClampAndNeverTouchNan)
{
    struct Case {
        double in;
        int lo;
        int hi;
        int round;
        int trunc;
    };
    // Converting a double that does not fit an int is undefined in C++, so the bounds must apply
    // before the conversion. 9.9 rounds to 10 and truncates to 9, while NaN gives 0.
    const Case cases[] = {
        {kNan, -10, 10, 0, 0},
        {kInf, -10, 10, 10, 10},
        {-kInf, -10, 10, -10, -10},
        {1e300, -32768, 32767, 32767, 32767},
        {-40000.7, -32768, 32767, -32768, -32768},
        {9.9, -10, 10, 10, 9},
        {-9.9, -10, 10, -10, -9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundToInt(c.in, c.lo, c.hi), c.round) << c.in;
        EXPECT_EQ(truncToInt(c.in, c.lo, c.hi), c.trunc) << c.in;
    }
    // The fourth argument replaces NaN.
    EXPECT_EQ(roundToInt(kNan, 0, 100, 42), 42);
    EXPECT_EQ(roundToInt(1e20), std::numeric_limits<int>::max());
    // The largest 64-bit value is about 9.22e18, so 9.3e18 lies just beyond it.
    EXPECT_EQ(roundToInt64(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(roundToInt64(-9.3e18), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(truncToInt64(-2.7), -2);
}

TEST(NumbersTest, FiniteOrReplacesOnlyNonFinite)
{
    EXPECT_EQ(finiteOr(kNan, 0.0), 0.0);
    EXPECT_EQ(finiteOr(-kInf, 1.0), 1.0);
    EXPECT_EQ(finiteOr(-3.5, 0.0), -3.5);
}

TEST(NumbersTest, SaturatingAddHoldsAtTheLimits)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t a;
        std::int64_t b;
        std::int64_t sum;
    };
    // Operands of opposite sign cannot overflow: the smallest plus the largest is exactly -1.
    const Case cases[] = {
        {2, 3, 5},        {-2, -3, -5},     {kMax, 1, kMax},     {kMax, kMax, kMax},
        {kMin, -1, kMin}, {kMin, kMax, -1}, {kMax - 1, 1, kMax}, {kMax, -1, kMax - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

} // namespace
