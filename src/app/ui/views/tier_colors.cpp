/*
 * Maps a medal tier to its colour: tierColor takes a table index from tierLookIndex and turns -1
 * into the no-tier grey.
 */
#include "ui/views/tier_colors.h"

#include <array>

namespace kestrovel {

namespace {

constexpr std::array<QRgb, 8> kTierColors{
    0xFFCD7F32, 0xFFC7CCD1, 0xFFF6C453, 0xFF67E8F0, 0xFFC4A0FF, 0xFFFF7A9A, 0xFF7DFFB2, 0xFF7EB8FF,
};
constexpr QRgb kNoTier = 0xFF3A3F47;

} // namespace

int tierLookIndex(int tier)
{
    if (tier < 1)
        return -1;
    // Tier 9 gives 4, tier 12 gives 7, tier 13 gives 4 again.
    return tier <= 8 ? tier - 1 : 4 + (tier - 5) % 4;
}

QColor tierColor(int tier)
{
    const int index = tierLookIndex(tier);
    return QColor::fromRgba(index < 0 ? kNoTier : kTierColors[size_t(index)]);
}

} // namespace kestrovel
