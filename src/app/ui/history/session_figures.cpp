/*
 * Turns a ride into the texts its detail page shows: a list of caption, value and unit, and the
 * page title. Nothing is stored; each call works from the ride it is given.
 */
#include "ui/history/session_figures.h"

#include "core/duration_text.h"

namespace kestrovel {

namespace {

// Only an absent value becomes a dash; a measured 0 is shown as "0".
QString orDash(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("--");
}

} // namespace

std::vector<SessionFigure> sessionFigures(const RecordedSession& ride)
{
    const std::optional<double> intensity = ride.intensityFactor();
    // Duration, distance and work have no dash and show a value even when it is zero. Metres are
    // divided by 1000 and kept to two decimals, so 25400 m reads "25.40".
    return {
        {QStringLiteral("Duración"), formatDuration(ride.duration), {}},
        {QStringLiteral("Media"), orDash(ride.avgPower()), QStringLiteral("W")},
        {QStringLiteral("Máxima"), orDash(ride.maxPower()), QStringLiteral("W")},
        {QStringLiteral("NP"), orDash(ride.normalizedPower()), QStringLiteral("W")},
        {QStringLiteral("TSS"), orDash(ride.tss()), {}},
        {QStringLiteral("IF"), intensity ? QString::number(*intensity, 'f', 2) : QStringLiteral("--"), {}},
        {QStringLiteral("Cadencia"), orDash(ride.avgCadence()), QStringLiteral("rpm")},
        {QStringLiteral("Pulso medio"), orDash(ride.avgHeartRate()), QStringLiteral("bpm")},
        {QStringLiteral("Pulso máx"), orDash(ride.maxHeartRate()), QStringLiteral("bpm")},
        {QStringLiteral("Distancia"), QString::number(ride.distanceMeters() / 1000.0, 'f', 2), QStringLiteral("km")},
        {QStringLiteral("Trabajo"), QString::number(ride.kilojoules()), QStringLiteral("kJ")},
        {QStringLiteral("FTP"), orDash(ride.ftpWatts), QStringLiteral("W")},
    };
}

// No ride and a ride without a workout name end in the same default.
QString sessionTitle(const std::optional<RecordedSession>& ride)
{
    if (ride && ride->workoutName)
        return *ride->workoutName;
    return QStringLiteral("Entrenamiento");
}

} // namespace kestrovel
