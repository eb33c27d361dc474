/*
 * Turns a CompanionState into the strings, rows and scroll positions that the companion views
 * show. The functions keep nothing between calls, so equal input gives equal output; StepFollower
 * alone has memory, the step it last followed. The scroll functions build on each other:
 * stepListHeight() gives the visible part, stepListMaxScroll() what is left beyond it, and
 * stepListScrollTarget() stays within that.
 */
#include "ui/companion/companion_texts.h"

#include "companion/home_state.h"
#include "core/duration_text.h"
#include "core/json_read.h"
#include "core/numbers.h"
#include "domain/workout_catalog.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

StepItem stepItem(const CompanionState::StepEntry& step)
{
    QString meta = formatDurationSeconds(step.seconds);
    if (step.watts) {
        meta += QStringLiteral(" · ");
        // An end equal to the start is written as a steady step: 100 to 100 gives "100 W", 100 to
        // 150 gives "100→150 W". Without watts the duration stands alone.
        if (!step.wattsEnd || *step.wattsEnd == *step.watts)
            meta += QString::number(*step.watts) + QStringLiteral(" W");
        else
            meta += QString::number(*step.watts) + QStringLiteral("→") + QString::number(*step.wattsEnd)
                  + QStringLiteral(" W");
    }
    return StepItem{.label = step.label, .meta = meta};
}

std::vector<StepItem> stepItems(const std::vector<CompanionState::StepEntry>& steps)
{
    std::vector<StepItem> items;
    items.reserve(steps.size());
    for (const auto& step : steps)
        items.push_back(stepItem(step));
    return items;
}

QString stepTitle(int index, const QString& label)
{
    // Trimming serves the test only; a label with text is returned with its spaces. The sum is
    // made in 64 bits so that the largest int cannot overflow.
    if (label.trimmed().isEmpty())
        return QStringLiteral("Paso ") + QString::number(qint64(index) + 1);
    return label;
}

QString gotoStepMessage(int index, const QString& label)
{
    const QString named = label.trimmed().isEmpty() ? QStringLiteral("paso ") + QString::number(qint64(index) + 1)
                                                    : label;
    return QStringLiteral("El entrenamiento salta a ") + named + QStringLiteral(".");
}

bool isStarted(const CompanionState& state)
{
    return !state.idle && (state.running || state.paused);
}

QString workoutSubtitle(const CompanionState& state)
{
    QStringList parts;
    if (state.stepLabel)
        parts << *state.stepLabel;
    // The time left is cut to whole seconds, not rounded as in readingText().
    if (state.remainingStepSeconds)
        parts << formatDurationSeconds(truncToInt64(*state.remainingStepSeconds));
    return parts.join(QStringLiteral("  ·  "));
}

QString ergText(const CompanionState& state)
{
    if (!state.ergBias)
        return QStringLiteral("—");
    return QString::number(roundToInt64(*state.ergBias)) + QStringLiteral("%");
}

QString readingText(const std::optional<double>& value)
{
    return value ? QString::number(roundToInt64(*value)) : QStringLiteral("--");
}

QString secondsText(const std::optional<double>& seconds)
{
    return formatDurationSeconds(truncToInt64(seconds.value_or(0.0)));
}

WideControl wideControl(const CompanionState& state)
{
    // Running wins over paused. Starting and resuming send the same "resume" command, so only the
    // label tells them apart; a state both paused and idle reads "Empezar".
    if (state.running)
        return {Icon::Pause, QStringLiteral("Pausar"), QStringLiteral("pause")};
    if (state.paused && isStarted(state))
        return {Icon::Play, QStringLiteral("Reanudar"), QStringLiteral("resume")};
    return {Icon::Play, QStringLiteral("Empezar"), QStringLiteral("resume")};
}

std::vector<WorkoutRowItem> plannedRows(const CompanionState& state)
{
    std::vector<WorkoutRowItem> rows;
    for (const auto& entry : state.workouts) {
        if (entry.kind == QLatin1String("plan"))
            rows.push_back({entry.id, entry.name, entry.meta});
    }
    return rows;
}

std::vector<WorkoutRowItem> workoutRows(const CompanionState& state, const QString& language)
{
    std::vector<WorkoutRowItem> rows;
    // The whole list is tested, not just the entries shown here: a state with nothing but "plan"
    // entries gives no rows and does not bring in the catalogue.
    if (state.workouts.empty()) {
        for (const CatalogWorkout& workout : workoutCatalog()) {
            // Both "name" and "meta" have to be present as strings for the reads below.
            const Json entry = catalogWorkoutEntry(workout, language);
            rows.push_back(
                {workout.id, toQString(entry["name"].get<std::string>()), toQString(entry["meta"].get<std::string>())});
        }
        return rows;
    }
    for (const auto& entry : state.workouts) {
        if (entry.kind != QLatin1String("plan"))
            rows.push_back({entry.id, entry.name, entry.meta});
    }
    return rows;
}

QString greeting(const CompanionState& state)
{
    return state.profileName ? QStringLiteral("Hola, ") + *state.profileName : QStringLiteral("En el menú");
}

// Three rows give 168, eight give 5 × 56 = 280, and a negative count gives 0.
double stepListHeight(int count)
{
    return std::min(std::max(count, 0), kCompanionMaxStepRows) * kCompanionStepRowHeight;
}

double stepListMaxScroll(int count)
{
    // Eight rows are 448 high with 280 visible, which leaves 168; up to five rows leave 0.
    return std::max(0.0, std::max(count, 0) * kCompanionStepRowHeight - stepListHeight(count));
}

double stepListScrollTarget(int index, int count)
{
    // With eight rows, index 3 scrolls to 112, index 0 is raised from −56 to 0 and index 7 is held
    // at 168. The upper bound is never negative, as std::clamp requires.
    return std::clamp((double(index) - 1.0) * kCompanionStepRowHeight, 0.0, stepListMaxScroll(count));
}

double stepFollowEase(double t)
{
    // A cubic curve on the time left: t = 0.5 gives 1 − 0.125 = 0.875, so most of the way is
    // covered early. Values outside 0..1 stay at the ends.
    const double u = 1.0 - std::clamp(t, 0.0, 1.0);
    return 1.0 - u * u * u;
}

std::optional<double> StepFollower::follow(const std::optional<int>& current, int count)
{
    // A step outside the list (a state from another version, say) is neither shown nor followed.
    if (!current || *current < 0 || *current >= count || current == m_last)
        return std::nullopt;
    // Reached only for a step that is followed, so one outside the list does not erase the memory:
    // 2, 99, 2 in a list of eight scrolls once. m_last starts empty, which lets step 0 be followed
    // too.
    m_last = current;
    return stepListScrollTarget(*current, count);
}

} // namespace kestrovel
