/*
 * Shapes animation progress and keeps opacities drawable.
 */
#include "ui/kit/easing.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

double overshootEase(double t)
{
    constexpr double s = 1.70158;
    // Written as a negation so that NaN also gives 0.
    if (!(t > 0.0))
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    // At t = 0.5, u is -0.5 and the result about 1.088, already past 1.
    const double u = t - 1.0;
    return u * u * ((s + 1.0) * u + s) + 1.0;
}

double clampedOpacity(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

} // namespace kestrovel
