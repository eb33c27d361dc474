#pragma once

#include <QString>

namespace kestrovel {

// `value` with one decimal, halves away from zero: 2.25 -> "2.3", -2.25 -> "-2.3", 2 -> "2.0".
// The half is judged on the shortest decimal text that reads back as the same real, not on its binary value, so
// 0.15 (stored a little below 0.15) gives "0.2" as a rider reading 0.15 expects. A result of zero has no sign
// (-0.04 -> "0.0"). NaN and infinities give an empty text; callers show their own placeholder.
QString oneDecimalText(double value);

} // namespace kestrovel
