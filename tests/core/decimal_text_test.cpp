#include "core/decimal_text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;

TEST(DecimalText, OneDecimalRoundsTheWrittenHalfAwayFromZero)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {2.25, "2.3"}, // exactly a half in binary
        {-2.25, "-2.3"},
        {0.25, "0.3"}, // exact halves, where printf would round to even
        {1.25, "1.3"},
        {0.15, "0.2"}, // stored a little below the half: the written half still counts
        {-0.15, "-0.2"},
        {0.35, "0.4"},
        {1.45, "1.5"},
        {0.85, "0.9"},
        {2.45, "2.5"}, // stored a little above
        {2.249, "2.2"},
        {2.2500001, "2.3"},
        {7.96, "8.0"},
        {9.95, "10.0"}, // stored below the half, and carries into a new digit
        {-9.95, "-10.0"},
        {99.96, "100.0"},
        {0.05, "0.1"},
        {0.04, "0.0"},
        {-0.04, "0.0"}, // rounds to zero, which has no sign
        {-0.05, "-0.1"},
        {12.3, "12.3"},
        {72.5, "72.5"},
        {1e-7, "0.0"},
        {123456789.25, "123456789.3"},
        {1e20, "100000000000000000000.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oneDecimalText(c.value).toStdString(), c.text) << c.value;
}

TEST(DecimalText, NonFiniteValuesGiveNoText)
{
    EXPECT_TRUE(oneDecimalText(std::numeric_limits<double>::quiet_NaN()).isEmpty());
    EXPECT_TRUE(oneDecimalText(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_TRUE(oneDecimalText(-std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_FALSE(oneDecimalText(std::numeric_limits<double>::max()).isEmpty());
}
