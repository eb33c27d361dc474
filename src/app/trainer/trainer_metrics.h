#pragma once

#include "core/clock.h"

#include <QHash>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kestrovel {

// Last-seen stamps of the readings, on the monotonic clock, under the keys below.
using MetricStamps = QHash<QString, MonoTime>;

struct TrainerMetrics {
    static inline const QString kPowerKey = QStringLiteral("power");
    static inline const QString kCadenceKey = QStringLiteral("cadence");
    static inline const QString kSpeedKey = QStringLiteral("speed");
    static inline const QString kHeartRateKey = QStringLiteral("hr");
    // A reading older than this is dropped; exactly this old is still fresh.
    static constexpr Micros kFreshFor{5'000'000};

    std::optional<int> power;   // W; may be negative, the trainer's field is signed
    std::optional<int> cadence; // rpm
    std::optional<double> speedKmh;
    std::optional<int> heartRate; // bpm

    // The value with no reading; what a trainer, the runner and the recorder start with.
    static const TrainerMetrics& empty();

    bool isEmpty() const { return !power && !cadence && !speedKmh && !heartRate; }

    // Each field of `other` where it has one, else this value's; merging never removes a reading.
    TrainerMetrics merge(const TrainerMetrics& other) const;
    // Only the fields whose stamp is at most 5 s old at `now`; a field without a stamp is dropped.
    TrainerMetrics withoutStale(const MetricStamps& lastSeen, MonoTime now) const;

    bool operator==(const TrainerMetrics&) const = default;
};

} // namespace kestrovel

Q_DECLARE_METATYPE(kestrovel::TrainerMetrics)
