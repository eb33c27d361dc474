#include "ui/views/workout_summary.h"

#include "core/duration_text.h"
#include "core/numbers.h"
#include "ui/views/workout_zone.h"

#include <algorithm>
#include <chrono>

namespace kestrovel {

namespace {

constexpr int kTopZone = 4;

qint64 wholeSeconds(Micros span)
{
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

} // namespace

QString summaryZoneName(int zone)
{
    return zone >= kTopZone ? QStringLiteral("VO2max") : workoutZoneName(zone);
}

WorkoutSummary summarizeWorkout(const Workout& workout)
{
    WorkoutSummary summary{
        .name = workout.name,
        .duration = formatDuration(workout.totalDuration()),
        .intensityFactor = QString::number(finiteOr(workout.plannedIntensityFactor(), 0.0), 'f', 2),
        .tss = QString::number(workout.plannedTss()),
    };
    const qint64 total = wholeSeconds(workout.totalDuration());
    const std::vector<std::pair<int, Micros>> zones = workout.timeInZones();
    for (int zone = kTopZone; zone >= 0; --zone) {
        const auto it = std::ranges::find_if(zones, [zone](const auto& z) { return z.first == zone; });
        if (it == zones.end() || it->second <= Micros::zero())
            continue;
        const qint64 seconds = wholeSeconds(it->second);
        const double fraction = total > 0 ? std::clamp(double(seconds) / double(total), 0.0, 1.0) : 0.0;
        summary.zones.push_back({.zone = zone,
                                 .name = summaryZoneName(zone),
                                 .color = workoutZoneColor(zone),
                                 .fraction = fraction,
                                 .time = formatDuration(it->second)});
    }
    return summary;
}

} // namespace kestrovel
