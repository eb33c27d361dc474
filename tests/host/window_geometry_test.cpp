/*
 * Checks initialWindowGeometry over a table of screen areas: a 1280 by 800 window is centred in
 * the area, and both it and the 960 by 600 size beside it shrink to fit a smaller one.
 */
#include "host_program.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(WindowGeometry, StartsAt1280By800InsideTheAvailableArea)
{
    struct Case {
        const char* label;
        QRect available;
        WindowGeometry expected;
    };
    // On the large screen x is (1920 - 1280) / 2 = 320 and y is (1050 - 800) / 2 = 125; the offset
    // screen adds its own origin.
    const Case cases[] = {
        {"large screen", {0, 0, 1920, 1050}, {{320, 125, 1280, 800}, {960, 600}}},
        {"offset screen", {1920, 30, 2560, 1410}, {{1920 + 640, 30 + 305, 1280, 800}, {960, 600}}},
        {"exactly enough", {0, 0, 1280, 800}, {{0, 0, 1280, 800}, {960, 600}}},
        {"small laptop", {0, 27, 1024, 741}, {{0, 27, 1024, 741}, {960, 600}}},
        {"tiny screen", {0, 0, 800, 480}, {{0, 0, 800, 480}, {800, 480}}},
        {"no screen", {}, {{0, 0, 1280, 800}, {960, 600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(initialWindowGeometry(c.available), c.expected);
    }
}

} // namespace
