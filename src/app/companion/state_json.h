#pragma once

#include "core/clock.h"
#include "core/json_read.h"
#include "core/numbers.h"
#include "trainer/trainer_metrics.h"

#include <chrono>
#include <cstdint>

// Small pieces that the ride-state builders share; not part of the messages' interface.
namespace kestrovel::companion_json {

inline Json text(const QString& value)
{
    return toUtf8String(value);
}

// A "number" key: always a real on the wire (0.0, never 0), and JSON has no NaN or infinity.
inline Json real(double value)
{
    return finiteOr(value, 0.0);
}

// Whole seconds, rounded down.
inline std::int64_t wholeSeconds(Micros span)
{
    return std::chrono::floor<std::chrono::seconds>(span).count();
}

// "power", "cadence" and "heartRate", each only when the readings hold it.
inline void putReadings(Json& state, const TrainerMetrics& readings)
{
    if (readings.power)
        state["power"] = *readings.power;
    if (readings.cadence)
        state["cadence"] = *readings.cadence;
    if (readings.heartRate)
        state["heartRate"] = *readings.heartRate;
}

} // namespace kestrovel::companion_json
