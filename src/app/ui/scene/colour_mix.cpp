/*
 * Blends two colours channel by channel, alpha included.
 */
#include "ui/scene/colour_mix.h"

#include "core/numbers.h"

namespace kestrovel {

QColor mixColours(const QColor& a, const QColor& b, double t)
{
    // From 100 to 200, t = 0.25 gives 125.
    const auto mix = [t](int x, int y) { return roundToInt(x + (y - x) * t, 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

} // namespace kestrovel
