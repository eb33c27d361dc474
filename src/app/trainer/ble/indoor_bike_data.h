#pragma once

#include "trainer/trainer_metrics.h"

#include <QByteArrayView>

#include <optional>

namespace kestrovel {

// One Indoor Bike Data (0x2AD2) value: speed, cadence, power and heart rate where the flags say they are present.
// A field cut off by the end of the value is absent, and so is every field after it. Nothing when no reading
// could be read. Never reads past the end of `value`.
std::optional<TrainerMetrics> parseIndoorBikeData(QByteArrayView value);

} // namespace kestrovel
