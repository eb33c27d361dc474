/*
 * Turns the values of a ride into the texts, colours and control modes its views show. The
 * functions keep no state and touch no widget: the result depends on the arguments alone, so one
 * frame can be compared with the next. The two readout functions set a figure, a caption and a
 * correction, and Readout::color later maps that correction to a colour.
 */
#include "ui/workout_ride/ride_readouts.h"

#include "core/duration_text.h"
#include "core/numbers.h"
#include "ui/views/workout_zone.h"
#include "ui/workout_ride/ride_view_state.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace kestrovel {

namespace {

// QString::number writes the minus itself, so just the plus is added: 12 gives "+12", -7 gives
// "-7".
QString signedDifference(int d)
{
    return d > 0 ? QStringLiteral("+%1").arg(d) : QString::number(d);
}

} // namespace

std::optional<QColor> Readout::color() const
{
    switch (correction) {
    case Correction::Up:
        return QColor::fromRgba(kBelowTargetBlue);
    case Correction::Down:
        return QColor::fromRgba(kAboveTargetAmber);
    case Correction::None:
        break;
    }
    return std::nullopt;
}

Readout powerReadout(std::optional<int> power, int target)
{
    Readout r;
    r.value = power ? QString::number(*power) : QStringLiteral("--");
    if (power && target >= 1) {
        // The floor of 10 W rules small targets: 3 % of 200 W is 6, so 10 applies, while 400 W
        // gives 12. The bound itself still counts as on target: 210 W against 200 W asks for
        // nothing, 211 W gives Down.
        const int tolerance = std::max(10, roundToInt(0.03 * target));
        if (std::abs(*power - target) > tolerance)
            r.correction = *power < target ? Correction::Up : Correction::Down;
    }
    // Without a reading and with a target of 200 the caption says "WATTS -200" beside the figure
    // "--", and no correction is set.
    const int d = power.value_or(0) - target;
    r.caption = (target < 1 || d == 0) ? QStringLiteral("WATTS") : QStringLiteral("WATTS ") + signedDifference(d);
    return r;
}

Readout cadenceReadout(std::optional<int> cadence, std::optional<int> target)
{
    Readout r;
    r.value = cadence ? QString::number(*cadence) : QStringLiteral("--");
    r.caption = target ? QStringLiteral("RPM · OBJ %1").arg(*target) : QStringLiteral("RPM");
    // A target of 0 appears in the caption but is not judged. For 90 rpm the readings 86 to 94 are
    // on target, 85 gives Up and 95 gives Down.
    if (cadence && target && *target != 0) {
        if (*cadence < *target - 4)
            r.correction = Correction::Up;
        else if (*cadence > *target + 4)
            r.correction = Correction::Down;
    }
    return r;
}

bool anyCadenceTarget(const Workout& workout)
{
    return std::any_of(workout.intervals.begin(), workout.intervals.end(),
                       [](const WorkoutInterval& step) { return step.cadence.has_value(); });
}

std::optional<int> clusterAveragePower(const std::vector<TracePoint>& trace)
{
    double sum = 0.0;
    int count = 0;
    for (const auto& point : trace) {
        // Points without a power stay out of both sum and count: 200, none and 100 average 150,
        // while 200, 0 and 100 average 100.
        if (point.power) {
            sum += *point.power;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return roundToInt(sum / count);
}

TargetSignFrame targetSignFrame(const RideViewState& state, const Theme& theme)
{
    TargetSignFrame f;
    // Without a step the function returns early, with hasStep false, the time texts empty and the
    // progress 0.
    if (!state.step) {
        f.color = theme.onSurfaceVariant;
        f.title = state.state == RunnerState::Finished ? QStringLiteral("TERMINADO")
                                                       : QStringLiteral("LISTO PARA EMPEZAR");
        f.target = QString::number(state.workout.intervals.size()) + QStringLiteral(" bloques por delante");
        return f;
    }
    const WorkoutInterval& step = *state.step;
    const int zone = workoutZoneOfStep(step);
    f.color = workoutZoneColor(zone);
    f.title = step.label.value_or(workoutZoneName(zone)).toUpper();
    f.target = QStringLiteral("Objetivo %1 W").arg(state.targetWatts);
    if (step.cadence)
        f.target += QStringLiteral(" · %1 rpm").arg(*step.cadence);
    f.hasStep = true;
    const Micros ridden = step.duration - state.remainingInStep;
    f.ridden = formatDuration(ridden);
    f.left = QStringLiteral("-") + formatDuration(state.remainingInStep);
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto total = duration_cast<milliseconds>(step.duration).count();
    const auto done = duration_cast<milliseconds>(ridden).count();
    // A step shorter than a millisecond has a total of 0 here and must not be divided by. With 15
    // s left of a 60 s step this is 45000 / 60000 = 0.75.
    f.progress = total < 1 ? 0.0 : std::clamp(double(done) / double(total), 0.0, 1.0);
    return f;
}

TelemetryTexts telemetryTexts(const RideViewState& state)
{
    TelemetryTexts t;
    t.time = formatDuration(state.elapsed);
    t.distance = QString::number(roundToInt(state.distanceMeters));
    t.speed = state.latest.speedKmh ? QString::number(*state.latest.speedKmh, 'f', 1) : QStringLiteral("--");
    return t;
}

QString intensityText(int percent)
{
    return QString::number(percent) + QLatin1Char('%');
}

QColor intensityColor(int percent, const Theme& theme)
{
    return percent == 100 ? QColor(Qt::white) : theme.primary;
}

TopControlsMode topControlsMode(RunnerState state, bool ending)
{
    switch (state) {
    case RunnerState::Running:
        return TopControlsMode::Pause;
    case RunnerState::Paused:
        return TopControlsMode::Resume;
    case RunnerState::Finished:
        return TopControlsMode::Locked;
    case RunnerState::Idle:
        break;
    }
    // Only the idle state gets here, so ending changes nothing in the other states.
    return ending ? TopControlsMode::Locked : TopControlsMode::Start;
}

} // namespace kestrovel
