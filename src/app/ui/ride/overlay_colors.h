#pragma once

#include "domain/metric_key.h"

#include <QColor>

namespace kestrovel {

// The colour of a metric key's line on the overlay, the same on both ride pages.
QColor overlayColor(MetricKey key);

} // namespace kestrovel
