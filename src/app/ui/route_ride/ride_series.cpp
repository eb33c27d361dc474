/*
 * Collects a ride's readings second by second and cuts the current lap out of them for the
 * overlay. Each append adds one entry to all five lists, so an index means the same second in each
 * of them, and the overlay relies on this when it pairs values with progress.
 */
#include "ui/route_ride/ride_series.h"

#include "core/numbers.h"
#include "ui/ride/overlay_colors.h"

#include <algorithm>

namespace kestrovel {

namespace {

void push(std::vector<double>& values, double value)
{
    // Erasing the front of 6,000 doubles once a second costs microseconds; the overlay wants contiguous values.
    if (values.size() >= RideSeries::kWindow)
        values.erase(values.begin(), values.begin() + std::ptrdiff_t(values.size() - RideSeries::kWindow + 1));
    values.push_back(value);
}

} // namespace

void RideSeries::append(const RideSecond& second)
{
    // The clamp keeps the x values in 0..1; a progress of 1.02 is stored as 1.
    push(m_progress, std::clamp(finiteOr(second.progress, 0.0), 0.0, 1.0));
    push(m_power, second.power);
    push(m_heartRate, second.heartRate);
    push(m_cadence, second.cadence);
    push(m_speed, second.speedKmh);
    m_powerSum += second.power;
    ++m_seconds;
}

const std::vector<double>& RideSeries::values(MetricKey key) const
{
    switch (key) {
    case MetricKey::Power:
        return m_power;
    case MetricKey::HeartRate:
        return m_heartRate;
    case MetricKey::Cadence:
        return m_cadence;
    case MetricKey::Speed:
        break;
    }
    return m_speed;
}

// Seconds of 100 and 201 W average 150.5 and give 151.
std::optional<int> RideSeries::averagePower() const
{
    if (m_seconds == 0)
        return std::nullopt;
    return roundToInt(m_powerSum / double(m_seconds));
}

std::size_t currentLapStart(const std::vector<double>& progress)
{
    // Scans from the end, so the latest fall wins: 0.8, 0.9, 0.1, 0.2 gives index 2. Equal
    // neighbours, as when standing still, don't start a lap.
    for (std::size_t i = progress.size(); i > 1; --i) {
        if (progress[i - 1] < progress[i - 2])
            return i - 1;
    }
    return 0;
}

MetricOverlayInputs routeOverlayInputs(const RideSeries& series, const QSet<MetricKey>& selected)
{
    MetricOverlayInputs overlay;
    const std::vector<double>& progress = series.progress();
    if (selected.isEmpty() || progress.size() < 2)
        return overlay;
    const std::size_t first = currentLapStart(progress);
    if (progress.size() - first < 2)
        return overlay;
    // The keys in a fixed order, so the same selection always stacks its lines the same way.
    for (const MetricKey key : kMetricKeys) {
        if (!selected.contains(key))
            continue;
        const std::vector<double>& values = series.values(key);
        if (values.size() < 2)
            continue;
        // Values and progress are cut at the same index, so each line has one value per x.
        const std::size_t from = std::min(first, values.size());
        overlay.series.push_back(
            {overlayColor(key), std::vector<double>(values.begin() + std::ptrdiff_t(from), values.end())});
    }
    if (!overlay.series.empty())
        overlay.xs.assign(progress.begin() + std::ptrdiff_t(first), progress.end());
    return overlay;
}

} // namespace kestrovel
