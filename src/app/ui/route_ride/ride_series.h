#pragma once

#include "domain/metric_key.h"
#include "ui/ride/metric_overlay.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace kestrovel {

// One second of a route ride as the overlay keeps it; absent readings count as 0.
struct RideSecond {
    double progress = 0.0; // share of the route (of the lap on a loop), 0..1
    double power = 0.0;
    double heartRate = 0.0;
    double cadence = 0.0;
    double speedKmh = 0.0;
};

// The per-second lines of a route ride: the last kWindow seconds of each reading and of the progress, for the
// overlay, and the power's running sum over the whole ride, so the average stays the ride's once the window slides.
class RideSeries {
public:
    static constexpr std::size_t kWindow = 6000;

    void append(const RideSecond& second);

    const std::vector<double>& progress() const { return m_progress; }
    const std::vector<double>& values(MetricKey key) const;
    // The mean power of every second sampled, rounded half away from zero; none before the first.
    std::optional<int> averagePower() const;
    long long seconds() const { return m_seconds; }

    bool operator==(const RideSeries&) const = default;

private:
    std::vector<double> m_progress;
    std::vector<double> m_power;
    std::vector<double> m_heartRate;
    std::vector<double> m_cadence;
    std::vector<double> m_speed;
    double m_powerSum = 0.0;
    long long m_seconds = 0;
};

// Where the lap now ridden starts in a progress list: just after the last place the progress fell back (a lap
// completed on a loop); 0 when it never did.
std::size_t currentLapStart(const std::vector<double>& progress);

// The overlay over the profile strip: one line per selected key whose series holds 2 values or more, over the
// current lap's seconds only, the progress as x. Empty with no selection or fewer than 2 seconds in the lap.
MetricOverlayInputs routeOverlayInputs(const RideSeries& series, const QSet<MetricKey>& selected);

} // namespace kestrovel
