#pragma once

#include <QColor>
#include <QString>

namespace kestrovel {

struct WorkoutInterval;

// Every workout display colours and names a step by its zone, taken from the larger of its two intensities (the
// planned time per zone uses their mean instead).
int workoutZoneOfStep(const WorkoutInterval& step);
// Colours and names of zones 0 to 4; a zone outside that range is clamped into it.
QColor workoutZoneColor(int zone);
QString workoutZoneName(int zone);

} // namespace kestrovel
