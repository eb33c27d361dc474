#pragma once

#include "backend/planned_workouts.h"
#include "core/clock.h"
#include "domain/workout.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace kestrovel {

struct CatalogWorkout;

// The workout picker's own texts in "es" and "en".
struct WorkoutPickerTexts {
    static QString title(QStringView lang);
    static QString yourPlan(QStringView lang);
    static QString library(QStringView lang);
    // After the day of a planned workout whose day has gone.
    static QString pastMark(QStringView lang);
    // The source of a workout planned by hand on the service.
    static QString manualSource(QStringView lang);
};

// The display name of the outside training calendar that plans workouts for the rider.
inline const QString kOutsideCalendarName = QStringLiteral("Intervals.icu");

// What one card shows, worked out once: the tap answers `workout`.
struct WorkoutCardData {
    Workout workout;
    QString title;
    // The description of a built-in workout, or the source and day of a planned one.
    QString subtitle;
    // "N min · TSS t · IF i.ii".
    QString figures;
    // A planned workout whose day has gone is drawn faded, yet can still be chosen.
    bool faded = false;

    bool operator==(const WorkoutCardData&) const = default;
};

// One entry of the picker's list: a caption (already in upper case) or a card. A gap precedes the caption of a
// new section except the first.
struct WorkoutPickerRow {
    QString caption;
    std::optional<WorkoutCardData> card;
    bool gapBefore = false;

    bool isCaption() const { return !card.has_value(); }
    bool operator==(const WorkoutPickerRow&) const = default;
};

// "N min · TSS t · IF i.ii": minutes of whole seconds rounded with halves away from zero, IF with two decimals.
QString workoutFiguresLine(qint64 wholeSeconds, int tss, double intensityFactor);

// The card of a built-in workout in `lang`.
WorkoutCardData catalogWorkoutCard(const CatalogWorkout& workout, QStringView lang);

// The card of a planned workout in `lang`, judged against the local day of `now`. The day shown is the day the
// service planned (scheduledDay), the same day the "past" rule counts, never the local reading of its time.
WorkoutCardData plannedWorkoutCard(const PlannedWorkout& planned, QStringView lang, WallTime now);

// The source and day line of a planned workout.
QString plannedWorkoutSubtitle(const PlannedWorkout& planned, QStringView lang, WallTime now);

struct WorkoutPickerInputs {
    int ftp = 0;
    std::vector<PlannedWorkout> planned;
    // "es" or "en"; any other code reads as "es".
    QString lang = QStringLiteral("es");
};

// The whole list: with planned workouts, "TU PLAN", their cards in the order given and "BIBLIOTECA"; then each
// category that holds workouts, in the catalogue's category order, its caption and its workouts in catalogue order.
std::vector<WorkoutPickerRow> workoutPickerRows(const WorkoutPickerInputs& inputs, WallTime now);

} // namespace kestrovel
