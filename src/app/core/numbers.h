#pragma once

#include <cstdint>
#include <limits>

namespace kestrovel {

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3), never to even. NaN stays NaN.
double roundHalfAway(double value);

// Conversions of outside or derived reals to integers: NaN gives `ifNan`, values beyond the range are clamped,
// so no conversion is ever undefined.
std::int64_t roundToInt64(double value, std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                          std::int64_t hi = std::numeric_limits<std::int64_t>::max(), std::int64_t ifNan = 0);
int roundToInt(double value, int lo = std::numeric_limits<int>::min(), int hi = std::numeric_limits<int>::max(),
               int ifNan = 0);
// The same with the fraction cut off towards zero.
std::int64_t truncToInt64(double value, std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                          std::int64_t hi = std::numeric_limits<std::int64_t>::max(), std::int64_t ifNan = 0);
int truncToInt(double value, int lo = std::numeric_limits<int>::min(), int hi = std::numeric_limits<int>::max(),
               int ifNan = 0);

// A real with NaN and infinities replaced by `fallback`.
double finiteOr(double value, double fallback);

// a + b held at the 64-bit limits instead of overflowing (sums of figures read from outside or from old files).
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

} // namespace kestrovel
