/*
 * Pins down the value type for a road's slope: it is made from a fraction or a percent, read back
 * in either unit, and compared without regard to the unit that made it. The static assertions
 * settle at compile time what may convert to what. The tests then compare doubles exactly, without
 * a tolerance, and end with the zeros, NaN and infinities that floating point brings along.
 */
#include "domain/grade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace kestrovel;

namespace {

// A grade is only made on purpose, in a named unit, and never read as a bare number by accident.
static_assert(!std::is_convertible_v<double, Grade>);
// is_convertible above rules out only the implicit conversion; this also rules out an explicit
// Grade(0.05), so the unit has to be named.
static_assert(!std::is_constructible_v<Grade, double>);
static_assert(!std::is_convertible_v<Grade, double>);
// Evaluated while compiling, so both factories and the comparison must stay constexpr.
static_assert(Grade{} == Grade::fromFraction(0.0));
static_assert(Grade::fromPercent(5) == Grade::fromFraction(0.05));

TEST(GradeTest, FractionAndPercentConvertExactlyBothWays)
{
    struct Case {
        double fraction;
        double percent;
    };
    // In these rows both the product and the quotient land on the literal's own double. 0.07
    // cannot join them: 0.07 × 100 gives 7.000000000000001.
    const Case cases[] = {
        {0.0, 0.0},   {0.05, 5.0},  {0.03, 3.0},   {0.12, 12.0},  {0.005, 0.5},   {0.064, 6.4},
        {0.077, 7.7}, {1.0, 100.0}, {-0.02, -2.0}, {-0.05, -5.0}, {-0.12, -12.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Grade::fromFraction(c.fraction).percent(), c.percent) << c.fraction;
        EXPECT_EQ(Grade::fromPercent(c.percent).fraction(), c.fraction) << c.percent;
        EXPECT_EQ(Grade::fromFraction(c.fraction).fraction(), c.fraction) << c.fraction;
        EXPECT_EQ(Grade::fromPercent(c.percent), Grade::fromFraction(c.fraction)) << c.percent;
    }
}

TEST(GradeTest, APercentAtTheEdgeIsTheFractionTimesAHundred)
{
    // Where the product is inexact, the percent is the plain product and the fraction the plain quotient: nothing
    // rounds the difference away.
    for (const double fraction : {0.07, 0.14, -0.035, 0.0123456})
        EXPECT_EQ(Grade::fromFraction(fraction).percent(), fraction * 100.0) << fraction;
    for (const double percent : {-3.5, 7.0, 14.0})
        EXPECT_EQ(Grade::fromPercent(percent).fraction(), percent / 100.0) << percent;
}

TEST(GradeTest, OrdersFromDownhillThroughFlatToUphill)
{
    const Grade down = Grade::fromPercent(-4);
    const Grade flat;
    const Grade up = Grade::fromFraction(0.04);
    EXPECT_LT(down, flat);
    EXPECT_LT(flat, up);
    EXPECT_GT(up, down);
    EXPECT_LE(flat, Grade::fromFraction(0.0));
    EXPECT_GE(flat, Grade::fromFraction(-0.0));
    EXPECT_EQ(flat, Grade::fromFraction(-0.0)) << "a flat road is flat whichever zero made it";
    EXPECT_NE(down, up);
    EXPECT_EQ(down.fraction(), -up.fraction());
}

TEST(GradeTest, KeepsANonFiniteValueAsItIs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Grade unknown = Grade::fromFraction(nan);
    EXPECT_TRUE(std::isnan(unknown.fraction()));
    EXPECT_TRUE(std::isnan(unknown.percent()));
    EXPECT_NE(unknown, unknown) << "no order among unknown grades";
    // NaN makes each ordered comparison false, so >= must not be built as the negation of <, which
    // would answer true here.
    EXPECT_FALSE(unknown < Grade{} || unknown >= Grade{});
    EXPECT_EQ(Grade::fromPercent(-inf).fraction(), -inf);
    EXPECT_EQ(Grade::fromFraction(inf).percent(), inf);
}

} // namespace
