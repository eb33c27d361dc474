/*
 * Turns doubles into integers without an undefined conversion, and adds integers without overflow.
 * The converters round or truncate while still in double, then pass through clampedToInt64, which
 * does the range check and the cast.
 */
#include "core/numbers.h"

#include <cmath>

namespace kestrovel {

namespace {

// Expects lo <= hi. `ifNan` is returned as given, even when it lies outside that range.
std::int64_t clampedToInt64(double integral, std::int64_t lo, std::int64_t hi, std::int64_t ifNan)
{
    if (std::isnan(integral))
        return ifNan;
    // Compare in double before converting: a double at or beyond 2^63 has no int64 value.
    if (integral <= static_cast<double>(lo))
        return lo;
    // The default hi, 2^63-1, becomes 2^63 as a double, so >= also catches 2^63 itself.
    if (integral >= static_cast<double>(hi))
        return hi;
    return static_cast<std::int64_t>(integral);
}

} // namespace

double roundHalfAway(double value)
{
    // std::round rounds halves away from zero, unlike std::nearbyint in the default mode.
    return std::round(value);
}

std::int64_t roundToInt64(double value, std::int64_t lo, std::int64_t hi, std::int64_t ifNan)
{
    return clampedToInt64(roundHalfAway(value), lo, hi, ifNan);
}

int roundToInt(double value, int lo, int hi, int ifNan)
{
    return static_cast<int>(clampedToInt64(roundHalfAway(value), lo, hi, ifNan));
}

std::int64_t truncToInt64(double value, std::int64_t lo, std::int64_t hi, std::int64_t ifNan)
{
    return clampedToInt64(std::trunc(value), lo, hi, ifNan);
}

int truncToInt(double value, int lo, int hi, int ifNan)
{
    return static_cast<int>(clampedToInt64(std::trunc(value), lo, hi, ifNan));
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Only operands of the same sign can overflow, so the sign of b tells which limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace kestrovel
