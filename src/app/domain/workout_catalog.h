#pragma once

#include "domain/localized_text.h"
#include "domain/workout.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// Listed by the workout picker in this order.
enum class WorkoutCategory { Recovery, Endurance, Tempo, SweetSpot, Threshold, Climbing, Vo2, Anaerobic, Test };

const std::vector<WorkoutCategory>& allWorkoutCategories();
const LocalizedText& categoryLabels(WorkoutCategory category);
QString categoryLabel(WorkoutCategory category, QStringView lang);

// The text of a step label key in `lang`; nothing when the key is unknown or has no text in that language
// (labels keep their key rather than falling back to Spanish).
std::optional<QString> workoutLabelText(const QString& key, QStringView lang);

struct CatalogWorkout {
    QString id; // stable; the companion starts a workout by it
    WorkoutCategory category = WorkoutCategory::Recovery;
    LocalizedText names;
    LocalizedText descriptions;
    std::vector<WorkoutInterval> intervals; // labels hold label keys

    QString nameFor(QStringView lang) const { return names.forLang(lang); }
    QString descriptionFor(QStringView lang) const { return descriptions.forLang(lang); }
    // A plain workout in `lang`: the name and the step labels in that language.
    Workout toWorkout(QStringView lang) const;

    bool operator==(const CatalogWorkout&) const = default;
};

// The 23 built-in workouts, built on first use and kept for the run.
const std::vector<CatalogWorkout>& workoutCatalog();
const CatalogWorkout* findCatalogWorkout(const QString& id);

} // namespace kestrovel
