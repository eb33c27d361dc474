#include "ui/ride/overlay_colors.h"

#include "ui/ride/broadcast_cluster.h"

namespace kestrovel {

QColor overlayColor(const QString& key)
{
    if (key == kMetricPower)
        return QColor::fromRgba(0xFFF97316);
    if (key == kMetricHeartRate)
        return QColor::fromRgba(0xFFE74C3C);
    if (key == kMetricCadence)
        return QColor::fromRgba(0xFFA78BFA);
    return QColor::fromRgba(0xFF54B6FF);
}

} // namespace kestrovel
