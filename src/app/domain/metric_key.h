#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>

namespace kestrovel {

// A live reading that both rides chart on their overlay and select on their cluster.
enum class MetricKey { Power, HeartRate, Cadence, Speed };

// Every key, in the order the overlay stacks their lines.
inline constexpr std::array<MetricKey, 4> kMetricKeys{MetricKey::Power, MetricKey::HeartRate, MetricKey::Cadence,
                                                      MetricKey::Speed};

// The key as written out: "power", "hr", "cadence", "speed".
QString metricKeyText(MetricKey key);

inline size_t qHash(MetricKey key, size_t seed = 0) noexcept
{
    return ::qHash(int(key), seed);
}

} // namespace kestrovel
