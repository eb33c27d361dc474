/*
 * Turns a live reading into its fixed text through a switch.
 */
#include "domain/metric_key.h"

namespace kestrovel {

QString metricKeyText(MetricKey key)
{
    switch (key) {
    case MetricKey::Power:
        return QStringLiteral("power");
    case MetricKey::HeartRate:
        return QStringLiteral("hr");
    case MetricKey::Cadence:
        return QStringLiteral("cadence");
    case MetricKey::Speed:
        return QStringLiteral("speed");
    }
    // Only a value outside the four enumerators gets here; it yields a null string.
    return {};
}

} // namespace kestrovel
