/*
 * Checks that a time span reads as minutes and seconds below one hour and as hours, minutes and
 * seconds from there on.
 */
#include "core/duration_text.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

TEST(DurationTextTest, MinutesUnderAnHourElseHours)
{
    struct Case {
        std::chrono::microseconds span;
        const char* text;
    };
    // The form changes at exactly 3600 s. Parts of a second are dropped, so 1999 ms reads 00:01,
    // and a negative span reads as zero. Hours are not padded and do not roll over into days, so
    // 100 h stays 100:00:00.
    const Case cases[] = {
        {0s, "00:00"},
        {59s, "00:59"},
        {61s, "01:01"},
        {3599s, "59:59"},
        {3600s, "1:00:00"},
        {3661s, "1:01:01"},
        {36000s + 5s, "10:00:05"},
        {1999ms, "00:01"},
        {-5s, "00:00"},
        {100h, "100:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDuration(c.span).toStdString(), c.text) << c.span.count();
}
