/*
 * Answers questions about a workout's timeline and planned load from its list of steps. Steps
 * store only durations, so startOf derives positions by summing, and the lookups by time build on
 * it and on intervalIndexAt. The planned figures treat a ramp as its mean intensity. Nothing is
 * cached, so edits to the steps take effect on the next call.
 */
#include "domain/workout.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

qint64 wholeSeconds(Micros d)
{
    return duration_cast<seconds>(d).count();
}

} // namespace

double WorkoutInterval::ftpAt(Micros sinceStart) const
{
    // A ramp shorter than 1 ms counts as empty here and returns its start, which avoids a division
    // by zero. Halfway through a ramp from 0.40 to 0.60, f is 0.5 and the result 0.50.
    const qint64 durationMs = duration_cast<Millis>(duration).count();
    if (isSteady() || durationMs == 0)
        return startFtp;
    const double f = std::clamp(double(duration_cast<Millis>(sinceStart).count()) / double(durationMs), 0.0, 1.0);
    return startFtp + (endFtp - startFtp) * f;
}

int workoutZoneOf(double intensity)
{
    if (intensity < 0.56)
        return 0;
    if (intensity < 0.76)
        return 1;
    if (intensity < 0.88)
        return 2;
    if (intensity < 1.05)
        return 3;
    return 4;
}

Micros Workout::totalDuration() const
{
    return startOf(int(intervals.size()));
}

Micros Workout::startOf(int i) const
{
    Micros sum{0};
    // Clamps the index at both ends, so a negative one gives 0.
    const int n = std::min<int>(std::max(i, 0), int(intervals.size()));
    for (int k = 0; k < n; ++k)
        sum += intervals[size_t(k)].duration;
    return sum;
}

std::optional<int> Workout::intervalIndexAt(Micros t) const
{
    Micros end{0};
    for (size_t i = 0; i < intervals.size(); ++i) {
        end += intervals[i].duration;
        // Strictly later, so a boundary belongs to the next step: with steps of 60 s and 40 s, t =
        // 60 s gives index 1 and t = 100 s gives nothing. From t = 0 on, a step of zero length is
        // never returned.
        if (end > t)
            return int(i);
    }
    return std::nullopt;
}

double Workout::ftpAt(Micros t) const
{
    const auto i = intervalIndexAt(t);
    if (!i)
        return 0.0;
    return intervals[size_t(*i)].ftpAt(t - startOf(*i));
}

Micros Workout::remainingInInterval(Micros t) const
{
    const auto i = intervalIndexAt(t);
    if (!i)
        return Micros{0};
    // The start of the next step is the end of this one, and startOf accepts an index equal to the
    // count, so the last step needs no special case.
    return startOf(*i + 1) - t;
}

double Workout::peakFtp() const
{
    double peak = 0.0;
    for (const auto& step : intervals)
        peak = std::max({peak, step.startFtp, step.endFtp});
    return peak;
}

// Root of the time-weighted mean of squared step intensities: equal times at 0.60 and 0.80 give
// sqrt((0.36 + 0.64) / 2), about 0.71.
double Workout::plannedIntensityFactor() const
{
    const qint64 total = wholeSeconds(totalDuration());
    if (total == 0)
        return 0.0;
    double sum = 0.0;
    for (const auto& step : intervals) {
        const double mean = (step.startFtp + step.endFtp) / 2.0;
        sum += mean * mean * double(wholeSeconds(step.duration));
    }
    return std::sqrt(sum / double(total));
}

// Half an hour at 1.00 gives 0.5 * 1 * 1 * 100 = 50.
int Workout::plannedTss() const
{
    const double hours = double(wholeSeconds(totalDuration())) / 3600.0;
    const double intensity = plannedIntensityFactor();
    return roundToInt(hours * intensity * intensity * 100.0);
}

std::vector<std::pair<int, Micros>> Workout::timeInZones() const
{
    std::vector<std::pair<int, Micros>> zones;
    for (const auto& step : intervals) {
        // A whole step goes to one zone, even a ramp that crosses limits: 0.50 to 0.70 averages
        // 0.60 and counts fully in zone 1.
        const int zone = workoutZoneOf((step.startFtp + step.endFtp) / 2.0);
        auto it = std::find_if(zones.begin(), zones.end(), [zone](const auto& z) { return z.first == zone; });
        if (it == zones.end())
            zones.emplace_back(zone, step.duration);
        else
            it->second += step.duration;
    }
    return zones;
}

// Built on the first call and kept for the life of the program, so the reference stays valid. Its
// labels are display text already, not label keys.
const Workout& demoWorkout()
{
    static const Workout workout = [] {
        const auto step = [](int secs, double from, double to, const char* label, int cadence) {
            return WorkoutInterval{.duration = seconds{secs},
                                   .startFtp = from,
                                   .endFtp = to,
                                   .label = QString::fromUtf8(label),
                                   .cadence = cadence};
        };
        return Workout{
            .name = QStringLiteral("Prueba · cadencia e intervalos"),
            .intervals =
                {
                    step(60, 0.40, 0.60, "Entrada en calor", 90),
                    step(40, 0.65, 0.65, "Cadencia alta", 105),
                    step(30, 0.90, 0.90, "Fuerza (plato grande)", 60),
                    step(30, 0.50, 0.50, "Recuperación", 85),
                    step(20, 1.25, 1.25, "Pique VO2", 100),
                    step(20, 1.45, 1.45, "Sprint", 110),
                    step(45, 0.85, 0.85, "Tempo", 90),
                    step(30, 1.10, 1.10, "Umbral", 95),
                    step(30, 0.50, 0.50, "Recuperación", 85),
                    step(60, 0.50, 0.35, "Vuelta a la calma", 85),
                },
        };
    }();
    return workout;
}

} // namespace kestrovel
