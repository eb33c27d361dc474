#pragma once

#include <QColor>

namespace kestrovel {

// The colour a share t of the way from a to b, each channel (alpha too) rounded to the nearest step.
QColor mixColours(const QColor& a, const QColor& b, double t);

} // namespace kestrovel
