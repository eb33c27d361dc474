#pragma once

// One ride of a long history, as both database benchmarks fill it: an hour of sweet spot for profile "p1".

#include "data/write_records.h"

namespace kestrovel::bench {

inline SessionsCompanion historyRide(QString id, WallTime written, WallTime startedAt)
{
    auto ride = SessionsCompanion::forInsert(std::move(id), written, written, QStringLiteral("p1"), startedAt, 3600);
    ride.workoutName = QStringLiteral("Sweet spot");
    ride.avgPower = 210;
    ride.normalizedPower = 225;
    ride.tss = 70;
    ride.distanceMeters = 31'000.5;
    ride.kilojoules = 756;
    return ride;
}

} // namespace kestrovel::bench
