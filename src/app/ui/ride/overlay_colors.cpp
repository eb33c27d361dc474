/*
 * Gives each metric key a fixed opaque colour; speed leaves the switch and shares the final return
 * with any value not listed.
 */
#include "ui/ride/overlay_colors.h"

namespace kestrovel {

QColor overlayColor(MetricKey key)
{
    switch (key) {
    case MetricKey::Power:
        return QColor::fromRgba(0xFFF97316);
    case MetricKey::HeartRate:
        return QColor::fromRgba(0xFFE74C3C);
    case MetricKey::Cadence:
        return QColor::fromRgba(0xFFA78BFA);
    case MetricKey::Speed:
        break;
    }
    return QColor::fromRgba(0xFF54B6FF);
}

} // namespace kestrovel
