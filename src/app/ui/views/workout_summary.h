#pragma once

#include "domain/workout.h"

#include <QColor>
#include <QString>

#include <vector>

namespace kestrovel {

// The summary sheet's own texts.
struct WorkoutSummaryTexts {
    static QString durationCaption() { return QStringLiteral("duración"); }
    static QString intensityCaption() { return QStringLiteral("IF"); }
    static QString tssCaption() { return QStringLiteral("TSS"); }
    static QString zonesHeading() { return QStringLiteral("TIEMPO POR ZONA"); }
};

// One zone row: the planned time in the zone and its share of the whole workout.
struct WorkoutZoneRow {
    int zone = 0;
    QString name;
    QColor color;
    // The zone's whole seconds over the workout's, held within 0..1; 0 for a workout without whole seconds.
    double fraction = 0.0;
    QString time;

    bool operator==(const WorkoutZoneRow&) const = default;
};

// What the summary sheet shows of a workout.
struct WorkoutSummary {
    QString name;
    QString duration;
    // With exactly two decimals.
    QString intensityFactor;
    QString tss;
    // Hardest zone first; only zones with time.
    std::vector<WorkoutZoneRow> zones;

    bool operator==(const WorkoutSummary&) const = default;
};

// The sheet spells the top zone "VO2max" where the ride displays write "VO2máx".
QString summaryZoneName(int zone);

WorkoutSummary summarizeWorkout(const Workout& workout);

} // namespace kestrovel
