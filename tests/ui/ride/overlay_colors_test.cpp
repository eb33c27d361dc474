/*
 * Pins the exact ARGB value overlayColor returns for power, heart rate, cadence and speed, each of
 * them with full alpha.
 */
#include "ui/ride/overlay_colors.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(OverlayColors, ColoursByKey)
{
    EXPECT_EQ(overlayColor(MetricKey::Power), QColor::fromRgba(0xFFF97316));
    EXPECT_EQ(overlayColor(MetricKey::HeartRate), QColor::fromRgba(0xFFE74C3C));
    EXPECT_EQ(overlayColor(MetricKey::Cadence), QColor::fromRgba(0xFFA78BFA));
    EXPECT_EQ(overlayColor(MetricKey::Speed), QColor::fromRgba(0xFF54B6FF));
}

} // namespace
