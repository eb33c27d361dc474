#include "ui/views/workout_zone.h"

#include "domain/workout.h"

#include <algorithm>
#include <array>

namespace kestrovel {

namespace {

struct ZoneLook {
    QRgb color;
    const char16_t* name;
};

constexpr std::array<ZoneLook, 5> kZones{{
    {0xFF9E9E9E, u"Recuperación"},
    {0xFF3498DB, u"Resistencia"},
    {0xFF2ECC71, u"Tempo"},
    {0xFFFFD166, u"Umbral"},
    {0xFFE74C3C, u"VO2máx"},
}};

const ZoneLook& look(int zone)
{
    return kZones[size_t(std::clamp(zone, 0, int(kZones.size()) - 1))];
}

} // namespace

int workoutZoneOfStep(const WorkoutInterval& step)
{
    return workoutZoneOf(std::max(step.startFtp, step.endFtp));
}

QColor workoutZoneColor(int zone)
{
    return QColor::fromRgba(look(zone).color);
}

QString workoutZoneName(int zone)
{
    return QString::fromUtf16(look(zone).name);
}

} // namespace kestrovel
