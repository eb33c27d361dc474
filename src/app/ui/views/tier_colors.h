#pragma once

#include <QColor>

namespace kestrovel {

// The colour of a medal tier, used by the medal notice and the achievements board. Tiers above 8 repeat the
// colours of tiers 5 to 8; a tier below 1 (none earned) is a dark grey.
QColor tierColor(int tier);

// Which of the eight tier looks a tier wears: 0 to 7 (tier 9 as tier 5, and so on), or -1 for no tier.
int tierLookIndex(int tier);

} // namespace kestrovel
