/*
 * Turns the rider's planned workouts and the built-in catalogue into the flat list of captions and
 * cards that the picker shows. Each workout becomes a card whose texts are already in the rider's
 * language, with one shared function writing the figures line. The row builder puts the plan first
 * and then the catalogue by category, and passes one `now` to all planned cards, so they are
 * judged against the same moment.
 */
#include "ui/pickers/workout_picker_model.h"

#include "core/local_time.h"
#include "core/numbers.h"
#include "domain/workout_catalog.h"

#include <QDate>

#include <algorithm>
#include <chrono>

namespace kestrovel {

namespace {

// Matches exactly "en"; anything else, "EN" or "en-US" included, gets the Spanish texts.
bool isEnglish(QStringView lang)
{
    return lang == u"en";
}

// Drops the fraction instead of rounding: 59.9 s gives 59.
qint64 wholeSeconds(Micros span)
{
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

QString upper(const QString& text)
{
    return text.toUpper();
}

} // namespace

QString WorkoutPickerTexts::title(QStringView lang)
{
    return isEnglish(lang) ? QStringLiteral("Choose a workout") : QStringLiteral("Elegí un entrenamiento");
}

QString WorkoutPickerTexts::yourPlan(QStringView lang)
{
    return isEnglish(lang) ? QStringLiteral("Your plan") : QStringLiteral("Tu plan");
}

QString WorkoutPickerTexts::library(QStringView lang)
{
    return isEnglish(lang) ? QStringLiteral("Library") : QStringLiteral("Biblioteca");
}

QString WorkoutPickerTexts::pastMark(QStringView lang)
{
    return isEnglish(lang) ? QStringLiteral(" (past)") : QStringLiteral(" (vencido)");
}

QString WorkoutPickerTexts::manualSource(QStringView lang)
{
    return isEnglish(lang) ? QStringLiteral("manual") : QStringLiteral("a mano");
}

QString workoutFiguresLine(qint64 wholeSeconds, int tss, double intensityFactor)
{
    // Rounds to the nearest minute, halves upwards for positive times: 2730 s is 45.5 and shows as
    // 46, while 2729 s shows as 45. An intensity that is not finite is written as 0.00.
    const qint64 minutes = roundToInt64(roundHalfAway(double(wholeSeconds) / 60.0));
    return QStringLiteral("%1 min · TSS %2 · IF %3")
        .arg(minutes)
        .arg(tss)
        .arg(QString::number(finiteOr(intensityFactor, 0.0), 'f', 2));
}

WorkoutCardData catalogWorkoutCard(const CatalogWorkout& workout, QStringView lang)
{
    // The figures are worked out before the workout is moved into the card, since nothing may be
    // read from it afterwards.
    Workout plain = workout.toWorkout(lang);
    const QString figures = workoutFiguresLine(wholeSeconds(plain.totalDuration()), plain.plannedTss(),
                                               plain.plannedIntensityFactor());
    return WorkoutCardData{.workout = std::move(plain),
                           .title = workout.nameFor(lang),
                           .subtitle = workout.descriptionFor(lang),
                           .figures = figures};
}

// Joins the source, the date and the past mark. A manual workout of 5 March that is over reads
// "manual · 5/3 (past)" in English. Without a schedule only the source remains, and no past mark
// is added.
QString plannedWorkoutSubtitle(const PlannedWorkout& planned, QStringView lang, WallTime now)
{
    QString text = planned.fromIntervalsIcu() ? kOutsideCalendarName : WorkoutPickerTexts::manualSource(lang);
    if (planned.scheduledFor && planned.scheduledDay) {
        const QDate day = *planned.scheduledDay;
        text += QStringLiteral(" · %1/%2").arg(day.day()).arg(day.month());
        if (!planned.isUpcoming(now))
            text += WorkoutPickerTexts::pastMark(lang);
    }
    return text;
}

WorkoutCardData plannedWorkoutCard(const PlannedWorkout& planned, QStringView lang, WallTime now)
{
    const Workout& workout = planned.workout;
    // The service's own figures win; its total only when it is longer than the steps.
    const qint64 seconds = std::max<qint64>(wholeSeconds(workout.totalDuration()), planned.totalSeconds.value_or(0));
    // Only a missing value falls back to the computed one; a load of 0 from the service is kept.
    const int tss = planned.load.value_or(workout.plannedTss());
    const double intensity = planned.intensity.value_or(workout.plannedIntensityFactor());
    return WorkoutCardData{.workout = workout,
                           .title = workout.name,
                           .subtitle = plannedWorkoutSubtitle(planned, lang, now),
                           .figures = workoutFiguresLine(seconds, tss, intensity),
                           .faded = !planned.isUpcoming(now)};
}

// Without planned workouts both the plan and the library captions are left out, and the list
// starts with the first category that has workouts.
std::vector<WorkoutPickerRow> workoutPickerRows(const WorkoutPickerInputs& inputs, WallTime now)
{
    // Reduced to two codes once, so that the catalogue's names and category labels get the same
    // language as the texts here.
    const QString lang = isEnglish(inputs.lang) ? QStringLiteral("en") : QStringLiteral("es");
    std::vector<WorkoutPickerRow> rows;
    const auto caption = [&rows](const QString& text) {
        // The gap is decided before the row is added, so a caption that opens the list has none.
        rows.push_back({.caption = upper(text), .gapBefore = !rows.empty()});
    };
    if (!inputs.planned.empty()) {
        caption(WorkoutPickerTexts::yourPlan(lang));
        for (const PlannedWorkout& planned : inputs.planned)
            rows.push_back({.card = plannedWorkoutCard(planned, lang, now)});
        caption(WorkoutPickerTexts::library(lang));
    }
    const std::vector<CatalogWorkout>& catalog = workoutCatalog();
    // Goes through the catalogue once per category, which keeps the catalogue's order within each.
    // The caption waits for the first match, so an empty category adds nothing.
    for (const WorkoutCategory category : allWorkoutCategories()) {
        bool first = true;
        for (const CatalogWorkout& workout : catalog) {
            if (workout.category != category)
                continue;
            if (first) {
                // The library caption right above needs no gap of its own.
                const bool afterLibrary = !rows.empty() && rows.back().isCaption();
                rows.push_back(
                    {.caption = upper(categoryLabel(category, lang)), .gapBefore = !rows.empty() && !afterLibrary});
                first = false;
            }
            rows.push_back({.card = catalogWorkoutCard(workout, lang)});
        }
    }
    return rows;
}

} // namespace kestrovel
