#include "ui/ride/overlay_colors.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(OverlayColors, ColoursByKey)
{
    EXPECT_EQ(overlayColor(QStringLiteral("power")), QColor::fromRgba(0xFFF97316));
    EXPECT_EQ(overlayColor(QStringLiteral("hr")), QColor::fromRgba(0xFFE74C3C));
    EXPECT_EQ(overlayColor(QStringLiteral("cadence")), QColor::fromRgba(0xFFA78BFA));
    EXPECT_EQ(overlayColor(QStringLiteral("speed")), QColor::fromRgba(0xFF54B6FF));
    EXPECT_EQ(overlayColor(QStringLiteral("other")), QColor::fromRgba(0xFF54B6FF));
}

} // namespace
